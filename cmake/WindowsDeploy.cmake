# `cmake --install` of a Windows build makes a folder that runs as it stands: the executable,
# the DLLs it loads (Qt, QtKeychain, the MinGW run-time) and the Qt plugins it needs beside it,
# where Qt looks for plugins first.

set(TOVANEL_QT_PLUGINS
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  tls/qschannelbackend.dll
  imageformats/qico.dll
  imageformats/qsvg.dll
  iconengines/qsvgicon.dll
)
set(TOVANEL_QT_PLUGIN_DIR ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
foreach(plugin IN LISTS TOVANEL_QT_PLUGINS)
  get_filename_component(plugin_type ${plugin} DIRECTORY)
  install(FILES ${TOVANEL_QT_PLUGIN_DIR}/${plugin} DESTINATION ${plugin_type})
endforeach()

install(TARGETS tovanel_agent_desktop RUNTIME DESTINATION .)
# The icon the system shows with the program's notifications (its application id's IconUri),
# under the program's name.
install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/logo-background-white.ico DESTINATION . RENAME ${PROJECT_NAME}.ico)

# The installed program reads the remote version document with this key, which it looks for
# beside itself (credentials.json). A release passes the publisher's key; without one, the
# installed program never learns of a required update.
set(TOVANEL_SERVICE_ACCOUNT_KEY "" CACHE FILEPATH "Service-account key file the installer carries (never in the repository)")
if(TOVANEL_SERVICE_ACCOUNT_KEY)
  install(FILES ${TOVANEL_SERVICE_ACCOUNT_KEY} DESTINATION . RENAME credentials.json)
else()
  message(WARNING "TOVANEL_SERVICE_ACCOUNT_KEY is not set: the installed program will not read the remote version document")
endif()

# The DLLs are found by reading the import tables of the executable and the plugins with the
# cross objdump; Windows' own DLLs are left to Windows.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE TOVANEL_MINGW_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE TOVANEL_MINGW_WINPTHREAD OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(TOVANEL_MINGW_GCC_RUNTIME_DIR ${TOVANEL_MINGW_LIBSTDCXX} DIRECTORY)
get_filename_component(TOVANEL_MINGW_RUNTIME_DIR ${TOVANEL_MINGW_WINPTHREAD} DIRECTORY)
set(TOVANEL_DLL_DIRS ${QT6_INSTALL_PREFIX}/bin ${TOVANEL_MINGW_GCC_RUNTIME_DIR} ${TOVANEL_MINGW_RUNTIME_DIR})
list(TRANSFORM TOVANEL_QT_PLUGINS PREPEND ${TOVANEL_QT_PLUGIN_DIR}/ OUTPUT_VARIABLE TOVANEL_QT_PLUGIN_PATHS)

# CMake 3.25 looks the DLL names up in lower case, which misses Qt6Core.dll and its kind on a
# case-sensitive Linux disk; those are matched by name here. What stays unmatched is Windows' own.
install(CODE "
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${CMAKE_OBJDUMP})
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES \$<TARGET_FILE:tovanel_agent_desktop>
    LIBRARIES ${TOVANEL_QT_PLUGIN_PATHS}
    DIRECTORIES ${TOVANEL_DLL_DIRS}
    PRE_EXCLUDE_REGEXES [[^(api-ms|ext-ms)-]]
    RESOLVED_DEPENDENCIES_VAR dlls
    UNRESOLVED_DEPENDENCIES_VAR unmatched)
  foreach(dir IN ITEMS ${TOVANEL_DLL_DIRS})
    file(GLOB candidates \${dir}/*.dll)
    foreach(candidate IN LISTS candidates)
      get_filename_component(name \${candidate} NAME)
      string(TOLOWER \${name} name)
      list(FIND unmatched \${name} index)
      if(index GREATER -1)
        list(APPEND dlls \${candidate})
      endif()
    endforeach()
  endforeach()
  file(INSTALL \${dlls} DESTINATION \${CMAKE_INSTALL_PREFIX})
")

# What the installer script (packaging/windows/installer.nsi) takes from this build; the
# folder it packs and the signing are scripts/windows's.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/installer.nsh CONTENT
"!define VERSION \"${PROJECT_VERSION}\"
!define APP_NAME \"${TOVANEL_APP_NAME}\"
!define PACKAGE \"${PROJECT_NAME}\"
!define PUBLISHER \"${TOVANEL_INSTALLER_PUBLISHER}\"
!define APP_ID \"${TOVANEL_APP_ID}\"
!define ICON \"${PROJECT_SOURCE_DIR}/assets/icons/logo-background-white.ico\"
")
