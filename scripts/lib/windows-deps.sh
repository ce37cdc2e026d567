# shellcheck shell=bash disable=SC2034
# Sourced by scripts/install-windows-deps and scripts/test-windows: the
# libraries of the Windows build's data sources, scan events (libmosquitto)
# and status endpoint (prometheus-cpp's core), each pinned to one version
# of its source in Debian's archive, and the folder they are built into.

# name version url sha256 sha1 (snapshot.debian.org keeps every file by its sha1)
WINDOWS_DEPS_SOURCES=(
  "freexl 1.0.6 pool/main/f/freexl/freexl_1.0.6.orig.tar.gz 3de8b57a3d130cb2881ea52d3aa9ce1feedb1b57b7daa4eb37f751404f90fc22 e40f7cee8f726f1949909cc447797b3bcb59835b"
  "mdbtools 1.0.1 pool/main/m/mdbtools/mdbtools_1.0.1.orig.tar.gz 750cbf793bf5b7e296fdc359124393a0aef89ee663b7741ba4b1ca2ce30b3b37 a7d35a2641a0d355fb1d8db615dfe03605d2a00e"
  "sqlite3 3.40.1 pool/main/s/sqlite3/sqlite3_3.40.1.orig.tar.xz aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655 92fa12f357ce9bc383c9612518c46f9b546ed43a"
  "sqlite3-debian 3.40.1-2+deb12u2 pool/main/s/sqlite3/sqlite3_3.40.1-2+deb12u2.debian.tar.xz 0843bc12e4364076477935ce313a6d0796fd899a989ff18ebb6545540e10e4ca 4fc38879135dfcdd17f581e2bd654aa4a13e4385"
  "mosquitto 2.0.11 pool/main/m/mosquitto/mosquitto_2.0.11.orig.tar.gz 7b36a7198bce85cf31b132f5c6ee36dcf5dadf86fb768501eb1e11ce95d4f78a 84e055b8f0e69bb6b3f368b18915189eb87b8a23"
  "mosquitto-debian 2.0.11-1.2+deb12u2 pool/main/m/mosquitto/mosquitto_2.0.11-1.2+deb12u2.debian.tar.xz e7a5c96b064b266ec7708591f110f8cce69430d0725b08a508ec8d515983767d 4599967530729bfef1b99e7276039e750d0b754e"
  "prometheus-cpp 1.0.1 pool/main/p/prometheus-cpp/prometheus-cpp_1.0.1.orig.tar.gz 593e028d401d3298eada804d252bc38d8cab3ea1c9e88bcd72095281f85e6d16 9c12aac2bfbab9283e1061fe09a2e9e76aedfa04"
)

# The cache of downloads and builds; one folder per set of pinned versions
# (and per version of the build recipe: raise it when the recipe changes).
WINDOWS_DEPS_RECIPE=2
WINDOWS_DEPS_ROOT="${ZQX_WINDOWS_DEPS:-$HOME/.cache/zqxbridge/windows-deps}"
WINDOWS_DEPS_PREFIX="$WINDOWS_DEPS_ROOT/freexl-1.0.6_mdbtools-1.0.1_sqlite3-3.40.1-2+deb12u2_mosquitto-2.0.11-1.2+deb12u2_prometheus-cpp-1.0.1_r$WINDOWS_DEPS_RECIPE"
