# Writes the console's stylesheet, script and icon into a C++ source as raw string literals.
file(READ ${CSS} css)
file(READ ${JS} js)
file(READ ${ICON} icon)
file(WRITE ${OUTPUT} "// Generated from tools/family-service/assets; do not edit.\n"
  "#include \"tools/family-service/ConsoleAssets.h\"\n"
  "namespace brelo::service {\n"
  "const std::string_view consoleCss = R\"brelo-asset(${css})brelo-asset\";\n"
  "const std::string_view consoleJs = R\"brelo-asset(${js})brelo-asset\";\n"
  "const std::string_view consoleIcon = R\"brelo-asset(${icon})brelo-asset\";\n"
  "}\n")
