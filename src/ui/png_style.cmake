# Copies the style sheet IN to OUT with every url(:/images/NAME.svg) naming NAME.png: the
# images rendered at build time where the build's Qt draws no SVG (src/ui/CMakeLists.txt).
#   cmake -DIN=vantrel.qss -DOUT=look/styles/vantrel.qss -P png_style.cmake
file(READ ${IN} style)
string(REGEX REPLACE "url\\((:/images/[A-Za-z0-9_]+)\\.svg\\)" "url(\\1.png)" style "${style}")
if(style MATCHES "\\.svg")
  message(FATAL_ERROR "${IN} still names an SVG file after the rewrite")
endif()
file(WRITE ${OUT} "${style}")
