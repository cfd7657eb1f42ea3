# Test builds sign installers with a root and code-signing certificates of their own, made
# here once per build folder (scripts/windows finds them there), and trust that signer's key
# by default: TOVANEL_TEST_SIGNING_PIN is the pin INSTALLER_KEY_PINS starts from. A release
# build makes none of this and is given the publisher's pin instead.
option(TOVANEL_TEST_SIGNING "Make test signing certificates and pin their signer's key (test builds only)" OFF)
set(TOVANEL_TEST_SIGNING_DIR "${CMAKE_BINARY_DIR}/signing" CACHE PATH
    "Folder of the test signing certificates (another build's folder shares its key)")
set(TOVANEL_TEST_SIGNING_PIN "")
set(TOVANEL_TEST_SIGNING_CONFIG "${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/test-signing.cnf")

function(tovanel_openssl)
  execute_process(COMMAND ${TOVANEL_OPENSSL_EXECUTABLE} ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGV0} failed: ${error}")
  endif()
endfunction()

# The same certificates as scripts/windows makes for a build of its own: a root, a signer in
# the publisher's name and one of another publisher. Keys of 3072 bits, SHA-256 signatures.
function(tovanel_make_test_signing)
  find_program(TOVANEL_OPENSSL_EXECUTABLE openssl REQUIRED)
  set(folder "${TOVANEL_TEST_SIGNING_DIR}")
  set(config "${TOVANEL_TEST_SIGNING_CONFIG}")
  if(NOT EXISTS "${folder}/other.pem")
    file(MAKE_DIRECTORY "${folder}")
    tovanel_openssl(req -x509 -config "${config}" -extensions ca -newkey rsa:3072 -nodes -days 3650
                    -keyout "${folder}/root.key" -out "${folder}/root.pem" -subj "/CN=Tovanel Test Root")
    string(RANDOM LENGTH 9 ALPHABET 123456789 serial)
    foreach(name signer other)
      set(subject "${TOVANEL_INSTALLER_PUBLISHER}")
      if(name STREQUAL "other")
        set(subject "Other Publisher")
      endif()
      math(EXPR serial "${serial} + 1")
      tovanel_openssl(req -new -config "${config}" -newkey rsa:3072 -nodes -keyout "${folder}/${name}.key"
                      -out "${folder}/${name}.csr" -subj "/CN=${subject}")
      tovanel_openssl(x509 -req -in "${folder}/${name}.csr" -CA "${folder}/root.pem" -CAkey "${folder}/root.key"
                      -set_serial ${serial} -days 3650 -sha256 -extfile "${config}" -extensions codeSigning
                      -out "${folder}/${name}.pem")
    endforeach()
  endif()

  # The pin: SHA-256 over the signer's DER SubjectPublicKeyInfo, in base64.
  execute_process(
    COMMAND ${TOVANEL_OPENSSL_EXECUTABLE} x509 -in "${folder}/signer.pem" -pubkey -noout
    COMMAND ${TOVANEL_OPENSSL_EXECUTABLE} pkey -pubin -outform DER
    COMMAND ${TOVANEL_OPENSSL_EXECUTABLE} dgst -sha256 -binary
    COMMAND ${TOVANEL_OPENSSL_EXECUTABLE} base64 -A
    OUTPUT_VARIABLE pin OUTPUT_STRIP_TRAILING_WHITESPACE RESULTS_VARIABLE results)
  if(NOT results MATCHES "^0;0;0;0$" OR NOT pin MATCHES "^[A-Za-z0-9+/]+=$")
    message(FATAL_ERROR "The pin of ${folder}/signer.pem cannot be made (openssl: ${results})")
  endif()
  file(WRITE "${folder}/signer.pin" "${pin}\n")
  set(TOVANEL_TEST_SIGNING_PIN "${pin}" PARENT_SCOPE)
endfunction()

if(TOVANEL_TEST_SIGNING)
  tovanel_make_test_signing()
endif()
