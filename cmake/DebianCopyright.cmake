# Writes the package's copyright file: the configured header, then the full text of the
# embedded font's licence as a stand-alone License paragraph (Debian's common licences lack it).
#   cmake -DHEADER=... -DFONT_LICENSE=... -DOUTPUT=... -P DebianCopyright.cmake
file(READ ${HEADER} header)
file(READ ${FONT_LICENSE} text)
string(REPLACE "\r" "" text "${text}")
string(STRIP "${text}" text)
# Each line indented by one space; an empty line of the licence becomes " ." as the format wants.
string(REPLACE "\n" "\n " text " ${text}")
set(previous "")
while(NOT previous STREQUAL text)
  set(previous "${text}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n .\n" text "${text}")
endwhile()
file(WRITE ${OUTPUT} "${header}\nLicense: OFL-1.1\n${text}\n")
