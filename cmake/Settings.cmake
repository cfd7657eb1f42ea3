# Deployment settings. Each one is a cache variable compiled into the program and can be
# overridden at run time by the environment variable TOVANEL_<NAME>; tests and the demo use
# that to point the program at loopback peers. None of them may hold a secret.
set(TOVANEL_SETTINGS "")

function(tovanel_setting name default description)
  set(TOVANEL_${name} "${default}" CACHE STRING "${description}")
  set(TOVANEL_SETTINGS ${TOVANEL_SETTINGS} ${name} PARENT_SCOPE)
endfunction()

tovanel_setting(ENVIRONMENT "prod" "Environment whose base URLs are used: prod or dev")
tovanel_setting(PROD_REALTOR_BASE_URL "https://realtor-api.tovanel.com/" "Realtor REST backend (prod), ends in /")
tovanel_setting(PROD_SOCKET_BASE_URL "https://socket.tovanel.com/socket.io" "Real-time endpoint (prod), path /socket.io")
tovanel_setting(PROD_LOGIN_URL "https://realtor.tovanel.com/" "Web sign-in and sign-up site (prod), ends in /")
tovanel_setting(PROD_ADMIN_URL "https://admin.tovanel.com/" "Web admin site (prod), ends in /")
tovanel_setting(DEV_REALTOR_BASE_URL "https://dev-realtor-api.tovanel.com/" "Realtor REST backend (dev), ends in /")
tovanel_setting(DEV_SOCKET_BASE_URL "https://dev-socket.tovanel.com/socket.io" "Real-time endpoint (dev), path /socket.io")
tovanel_setting(DEV_LOGIN_URL "https://dev-realtor.tovanel.com/" "Web sign-in and sign-up site (dev), ends in /")
tovanel_setting(DEV_ADMIN_URL "https://dev-admin.tovanel.com/" "Web admin site (dev), ends in /")
tovanel_setting(GUIDE_SITE_URL "https://guide.tovanel.com/" "Guide pages site")
tovanel_setting(KAKAO_CHAT_URL "https://pf.kakao.com/_tovanel/chat" "KakaoTalk support chat")
tovanel_setting(REMOTE_CONFIG_BASE_URL "https://firebaseremoteconfig.googleapis.com/" "Remote Config REST base address")
tovanel_setting(REMOTE_CONFIG_PROJECT_NUMBER "000000000000" "Remote Config project number")
tovanel_setting(REMOTE_CONFIG_SCOPE "https://www.googleapis.com/auth/firebase.remoteconfig" "OAuth scope for Remote Config")
tovanel_setting(CREDENTIALS_FILE "" "Service-account credentials file (empty: credentials.json beside the executable)")
tovanel_setting(INSTALLER_PUBLISHER "Tovanel Inc." "Common name the installer's signer certificate must carry")
include(${CMAKE_CURRENT_LIST_DIR}/TestSigning.cmake)
# Empty in a release unless given: -DTOVANEL_INSTALLER_KEY_PINS=<the publisher's pin>.
tovanel_setting(INSTALLER_KEY_PINS "${TOVANEL_TEST_SIGNING_PIN}"
                "Base64 SHA-256 hashes of the publisher's signing keys (SubjectPublicKeyInfo), comma-separated; none refuses every installer")
tovanel_setting(INSTALLER_FOLDER "" "Folder for the downloaded installer (empty: exe in the per-user cache)")
tovanel_setting(TRUST_STORE_CA_FILE "" "Extra CA file trusted for installer signatures, besides the system bundle")
tovanel_setting(INSTALLER_MAX_BYTES "536870912" "Largest installer download accepted, in bytes")
tovanel_setting(REMINDER_MINUTE_SECONDS "60" "Seconds one minute of the reminder interval lasts (tests shorten it)")
