# Every dependency of the stack, found once for all libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMPXX REQUIRED IMPORTED_TARGET gmpxx gmp)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(RapidJSON QUIET)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent HttpServer Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
# Packed HTTP replies are unpacked by the Wendrel transport itself, so a cut one is caught.
find_package(ZLIB REQUIRED)
# OpenSSL is a test oracle and a benchmark comparator only.
find_package(OpenSSL REQUIRED)
# Large palette, grey and 1-bit PNGs read a row at a time (the toolkit scales those only after a full-size decode).
find_package(PNG REQUIRED)
# The interface reads the system's font configuration ahead of the toolkit's first font.
find_package(Fontconfig REQUIRED)
# The per-user secret store that keeps the key sealing the session token.
find_package(Qt6Keychain REQUIRED)
if(OSKEL_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(LIBCBOR REQUIRED IMPORTED_TARGET libcbor)
endif()
