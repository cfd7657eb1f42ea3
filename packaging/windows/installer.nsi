; The program's installer for Windows: per user (no administrator rights), under the user's
; local programs folder, with a Start-menu shortcut and an uninstaller. Built by
; scripts/windows with
;   makensis -INPUTCHARSET UTF8 -DBUILD=<the build's installer.nsh> -DDIST=<the folder that
;            runs as it stands> -DOUTFILE=<installer> installer.nsi
; where the build's installer.nsh defines VERSION, APP_NAME, PACKAGE, PUBLISHER and ICON.
;
; An update replaces a copy that is running: the running program starts this installer with /S
; and waits for it to end. Windows lets no one overwrite an executable or DLL in use, but a
; new folder is free, so each version goes to a folder of its own, app-<version>, and the
; earlier versions' folders are removed as far as nothing holds them (what the old copy still
; holds goes at the next update). The new version is then started with --after-update, which
; makes it wait for the old copy to end instead of handing over to it; the old copy ends as
; soon as this installer has ended with 0. It starts the program from its new folder, and the
; program points the Run value at itself.
;
; Every start of ours (the shortcut, the finish page, an update) goes through the program's
; supervisor (--supervise), which starts it again after a crash or a hang, as the Run value does.

Unicode true
!include /CHARSET=UTF8 "${BUILD}"
Target amd64-unicode
; LZMA makes the smallest download; the tests' installers take the quicker zlib.
!ifdef COMPRESSOR
  SetCompressor /SOLID ${COMPRESSOR}
!else
  SetCompressor /SOLID lzma
!endif
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "WordFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PACKAGE}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The program's links (a click on one of its notifications) and its notifications' name and
; icon; the program writes the same at every start, pointing at the version that runs.
!define SCHEME_KEY "Software\Classes\tovanel-agent"
!define APP_ID_KEY "Software\Classes\AppUserModelId\${APP_ID}"
!define APP_FOLDER "$INSTDIR\app-${VERSION}"
!define EXE "${APP_FOLDER}\${PACKAGE}.exe"
!define SUPERVISE "--supervise"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PACKAGE}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "${EXE}"
!define MUI_FINISHPAGE_RUN_PARAMETERS "${SUPERVISE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "${APP_NAME} 설치"
VIAddVersionKey /LANG=${LANG_KOREAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "${PUBLISHER}"

Var IsUpdate

; Never over a newer version: an old setup file run again, by hand or by a deployment tool,
; must not take the agent back to a version it has left, whose fixes the newer one may carry.
; The same version installs again (a repair). Silent or not, nothing is touched and the
; installer ends with 3; only the message is left out when silent, as there is nobody to read
; it (the program itself runs only installers at least as new as the one it needs, so it never
; meets this; an administrator's script sees the exit code).
Function .onInit
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  StrCmp $0 "" done
  ${VersionCompare} "$0" "${VERSION}" $1
  ; 1: the installed version is the newer one
  StrCmp $1 1 0 done
    MessageBox MB_OK|MB_ICONSTOP "더 높은 버전($0)이 이미 설치되어 있어 이 버전(${VERSION})은 설치할 수 없습니다." /SD IDOK
    SetErrorLevel 3
    Quit
  done:
FunctionEnd

Section
  ; An installed copy means this is an update.
  StrCpy $IsUpdate 0
  IfFileExists "$INSTDIR\uninstall.exe" 0 +2
    StrCpy $IsUpdate 1

  SetOutPath "${APP_FOLDER}"
  File /r "${DIST}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "${EXE}" "${SUPERVISE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${APP_NAME}"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" '"${EXE}",0'
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"${EXE}" "%1"'
  WriteRegStr HKCU "${APP_ID_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${APP_ID_KEY}" "IconUri" "${APP_FOLDER}\${PACKAGE}.ico"

  Call RemoveEarlierVersions

  ; A silent update is the program's own; it comes back as the new version. By hand, the
  ; finish page offers to start it.
  IfSilent 0 done
  StrCmp $IsUpdate 1 0 done
    Exec '"${EXE}" ${SUPERVISE} --after-update'
  done:
SectionEnd

Function RemoveEarlierVersions
  FindFirst $0 $1 "$INSTDIR\app-*"
  loop:
    StrCmp $1 "" end
    StrCmp $1 "app-${VERSION}" next
    RMDir /r "$INSTDIR\$1"
  next:
    FindNext $0 $1
    Goto loop
  end:
  FindClose $0
FunctionEnd

Section "Uninstall"
  ; A running copy first, or it would write the sign-in back at its next renewal: --quit asks it
  ; to end and waits for it (10 s at most; nothing runs, nothing to wait for), and takes the
  ; program's notifications out of the system's list.
  ExecWait '"${EXE}" --quit' $0
  ; A copy that could not ask (it failed to start, say) has not asked: once more, so that the
  ; running one does not outlive what is removed below.
  StrCmp $0 0 +2
    ExecWait '"${EXE}" --quit'
  ; Launch at login, the stored sign-in (the Credential Manager's entry, or the file that stands
  ; in where no store answered, and the clear one of earlier versions), the downloaded installer's
  ; default folder and everything installed. The settings stay for a reinstall.
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_NAME}"
  DeleteRegKey HKCU "${SCHEME_KEY}"
  DeleteRegKey HKCU "${APP_ID_KEY}"
  System::Call 'advapi32::CredDeleteW(w "${PACKAGE}/accessToken", i 1, i 0) i .r0'
  Delete "$LOCALAPPDATA\${PACKAGE}\secrets.dat"
  Delete "$APPDATA\${PACKAGE}\secrets.json"
  RMDir /r "$LOCALAPPDATA\${PACKAGE}\exe"
  RMDir "$LOCALAPPDATA\${PACKAGE}"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
