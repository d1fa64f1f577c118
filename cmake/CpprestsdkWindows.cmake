# cpprestsdk for the 64-bit Windows build of relaywire.
#
# Debian packages cpprestsdk for Linux only, so the Windows library is built
# here from Debian's source package (fetched with `apt-get source` into the
# build tree; needs the deb-src entry scripts/bootstrap adds), with our patch
# series third_party/cpprestsdk/*.patch applied. Only what relaywire uses is
# built: the WinHTTP client over the Windows thread-pool task scheduler, as a
# static library; WebSockets, compression, the HTTP listener and the file
# streams are left out, and with them every need for Boost, OpenSSL and zlib.
#
# The installed library is cached outside the build tree, under
#   ${XDG_CACHE_HOME:-~/.cache}/quiver/cpprestsdk-<version>-<key>
# where the key hashes the patches, this file and the compiler version, so
# that a new build tree (or a CI run on a warm machine) does not rebuild it.
# QV_CPPREST_CACHE_DIR overrides the cache's parent directory.
#
# Defines the imported target cpprestsdk::cpprest.

set(QV_CPPREST_DEBIAN_VERSION "2.10.18-1")
set(QV_CPPREST_UPSTREAM_VERSION "2.10.18")

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_cr_cache_default "$ENV{XDG_CACHE_HOME}/quiver")
else()
  set(_cr_cache_default "$ENV{HOME}/.cache/quiver")
endif()
set(QV_CPPREST_CACHE_DIR "${_cr_cache_default}" CACHE PATH "Parent directory of the cached cpprestsdk builds")

# The cache key: everything that changes the built library.
file(GLOB _cr_patches "${PROJECT_SOURCE_DIR}/third_party/cpprestsdk/*.patch")
list(SORT _cr_patches)
set(_cr_key_text "${QV_CPPREST_DEBIAN_VERSION}\n${CMAKE_CXX_COMPILER_VERSION}\n${CMAKE_SYSTEM_PROCESSOR}\n")
foreach(_f ${_cr_patches} "${CMAKE_CURRENT_LIST_FILE}")
  file(SHA256 "${_f}" _h)
  get_filename_component(_n "${_f}" NAME)
  string(APPEND _cr_key_text "${_n} ${_h}\n")
endforeach()
string(SHA256 _cr_key "${_cr_key_text}")
string(SUBSTRING "${_cr_key}" 0 16 _cr_key)
set(QV_CPPREST_PREFIX "${QV_CPPREST_CACHE_DIR}/cpprestsdk-${QV_CPPREST_DEBIAN_VERSION}-${_cr_key}")

function(_qv_cpprest_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    string(REPLACE ";" " " _cmd "${ARGN}")
    message(FATAL_ERROR "cpprestsdk: `${_cmd}` failed:\n${_out}")
  endif()
endfunction()

if(NOT EXISTS "${QV_CPPREST_PREFIX}/.complete")
  string(TIMESTAMP _cr_start "%s")
  set(_cr_dl "${CMAKE_BINARY_DIR}/_deps/cpprest")
  set(_cr_src "${_cr_dl}/cpprestsdk-${QV_CPPREST_UPSTREAM_VERSION}")
  file(REMOVE_RECURSE "${_cr_dl}")
  file(MAKE_DIRECTORY "${_cr_dl}")
  message(STATUS "cpprestsdk: fetching Debian's source package ${QV_CPPREST_DEBIAN_VERSION} into ${_cr_dl}")
  # The source package is named cpprest; --download-only leaves Debian's own
  # patches (which only concern its test suite) unapplied.
  _qv_cpprest_run(${CMAKE_COMMAND} -E chdir "${_cr_dl}"
                  apt-get source --download-only "cpprest=${QV_CPPREST_DEBIAN_VERSION}")
  file(GLOB _cr_tarball "${_cr_dl}/cpprest_${QV_CPPREST_UPSTREAM_VERSION}.orig.tar.*")
  if(NOT _cr_tarball)
    message(FATAL_ERROR "cpprestsdk: no upstream tarball in ${_cr_dl}")
  endif()
  file(ARCHIVE_EXTRACT INPUT "${_cr_tarball}" DESTINATION "${_cr_dl}")
  foreach(_p ${_cr_patches})
    message(STATUS "cpprestsdk: applying ${_p}")
    _qv_cpprest_run(patch -p1 --forward --batch -d "${_cr_src}" -i "${_p}")
  endforeach()

  # Installed first beside the cache entry, then moved into place, so that an
  # interrupted build never leaves a half-filled entry behind.
  set(_cr_stage "${QV_CPPREST_PREFIX}.partial")
  file(REMOVE_RECURSE "${_cr_stage}")
  set(_cr_build "${_cr_dl}/build")
  set(_cr_launcher)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(_cr_launcher "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
  message(STATUS "cpprestsdk: building for ${CMAKE_SYSTEM_PROCESSOR} Windows (a few minutes)")
  _qv_cpprest_run(${CMAKE_COMMAND} -S "${_cr_src}/Release" -B "${_cr_build}" -G "${CMAKE_GENERATOR}"
    "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_STANDARD=17
    ${_cr_launcher}
    "-DCMAKE_INSTALL_PREFIX=${_cr_stage}"
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_TESTS=OFF
    -DBUILD_SAMPLES=OFF
    -DWERROR=OFF
    -DCPPREST_EXCLUDE_WEBSOCKETS=ON
    -DCPPREST_EXCLUDE_COMPRESSION=ON
    -DCPPREST_HTTP_LISTENER_IMPL=none
    -DCPPREST_PPLX_IMPL=winpplx
    -DCPPREST_FILEIO_IMPL=none)
  include(ProcessorCount)
  ProcessorCount(_cr_jobs)
  if(_cr_jobs EQUAL 0)
    set(_cr_jobs 2)
  endif()
  _qv_cpprest_run(${CMAKE_COMMAND} --build "${_cr_build}" -j ${_cr_jobs})
  _qv_cpprest_run(${CMAKE_COMMAND} --install "${_cr_build}")
  file(WRITE "${_cr_stage}/.complete" "${_cr_key_text}")
  file(REMOVE_RECURSE "${QV_CPPREST_PREFIX}")
  file(RENAME "${_cr_stage}" "${QV_CPPREST_PREFIX}")
  string(TIMESTAMP _cr_end "%s")
  math(EXPR _cr_seconds "${_cr_end} - ${_cr_start}")
  message(STATUS "cpprestsdk: built and cached in ${_cr_seconds} s: ${QV_CPPREST_PREFIX}")
else()
  message(STATUS "cpprestsdk: cached build ${QV_CPPREST_PREFIX}")
endif()

# Searched afresh each time: the cache entry may name another key's build.
unset(cpprestsdk_DIR CACHE)
find_package(cpprestsdk REQUIRED CONFIG PATHS "${QV_CPPREST_PREFIX}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
# The exported target names its system libraries the MSVC way (Winhttp.lib);
# the GNU linker wants them by name.
set_property(TARGET cpprestsdk::cpprest PROPERTY INTERFACE_LINK_LIBRARIES winhttp bcrypt crypt32)
