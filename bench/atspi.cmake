# The front-tab read against Debian's Chromium on a real accessibility bus; the
# benchmark starts its own session bus, virtual display and pages.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
brelo_bench(bench-atspi
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/atspi/FrontTabBench.cpp
  LIBS brelo_main brelo_platform_linux_atspi PkgConfig::HTTPLIB Threads::Threads)
