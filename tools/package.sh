#!/usr/bin/env bash
# Builds the Debian package quillon_<version>_<arch>.deb in build-package/ from an optimised
# build with Debian's hardening flags, and checks it. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
tools/install-deps.sh "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS" # CMake reads no CPPFLAGS
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-package -j "$(nproc)"
(cd build-package && cpack -G DEB)
ls build-package/quillon_*.deb

# The package's check (label "package" of the tests, which tools/test.sh runs last): its files,
# control fields, stripped programs and lintian's verdict, on a package made from this build.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
app_id=$(sed -n 's/^set(QUILLON_APP_ID \(.*\))$/\1/p' CMakeLists.txt)
python3 tests/package/package_test.py --cpack cpack --config build-package/CPackConfig.cmake \
    --app-id "$app_id" --version "$version"
