# The packages of the libraries the program opens at run time (libcurl and
# FFmpeg, see core/net/curl_api and app/audio/decode/ffmpeg_loader), which
# dpkg-shlibdeps cannot see. Both loaders refuse a library older than the
# headers the build used, so the floors come from the same place:
# - FFmpeg: the package is named by the soname's major version
#   (libavformat59 for libavformat.so.59), and the floor is the version of
#   that package the build's headers came with;
# - libcurl: the build uses the OpenSSL flavour, whose libcurl.so.4 is in
#   libcurl4, at least the headers' version.
set(orvane_runtime_deps "")
foreach(lib IN ITEMS avformat avcodec avutil swresample)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_lib${lib}_VERSION}")
  set(pkg "lib${lib}${major}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${pkg}
    OUTPUT_VARIABLE pkg_version RESULT_VARIABLE missing ERROR_QUIET)
  if(missing EQUAL 0 AND pkg_version)
    # The upstream version with its epoch, without the Debian revision.
    string(REGEX REPLACE "-[^-]*$" "" pkg_version "${pkg_version}")
    list(APPEND orvane_runtime_deps "${pkg} (>= ${pkg_version})")
  else()
    list(APPEND orvane_runtime_deps "${pkg}")
  endif()
endforeach()
list(PREPEND orvane_runtime_deps "libcurl4 (>= ${CURL_VERSION})")
list(JOIN orvane_runtime_deps ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
