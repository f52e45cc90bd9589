# libjpeg-turbo, libpng and libtiff as one target, wakusen_image_libs. The cross build takes the
# static libraries that scripts/image-libs.sh built from Debian's sources; the native build takes
# the system's own (the same versions, from Debian's -dev packages).
add_library(wakusen_image_libs INTERFACE)
if(WIN32)
  set(WAKUSEN_IMAGE_LIBS "${CMAKE_SOURCE_DIR}/build/image-libs/mingw" CACHE PATH
      "Where scripts/image-libs.sh installed the mingw-w64 image libraries")
  foreach(lib tiff png16 jpeg)
    if(NOT EXISTS "${WAKUSEN_IMAGE_LIBS}/lib/lib${lib}.a")
      message(FATAL_ERROR "${WAKUSEN_IMAGE_LIBS}/lib/lib${lib}.a is missing: run scripts/image-libs.sh")
    endif()
  endforeach()
  find_library(WAKUSEN_ZLIB_STATIC NAMES libz.a REQUIRED)
  find_path(WAKUSEN_ZLIB_INCLUDE zlib.h REQUIRED)
  # SYSTEM: the libraries' headers are not held to this project's warnings.
  target_include_directories(wakusen_image_libs SYSTEM INTERFACE "${WAKUSEN_IMAGE_LIBS}/include"
                             ${WAKUSEN_ZLIB_INCLUDE})
  # libtiff calls into libjpeg and zlib, libpng into zlib: in that order.
  target_link_libraries(wakusen_image_libs INTERFACE "${WAKUSEN_IMAGE_LIBS}/lib/libtiff.a"
                        "${WAKUSEN_IMAGE_LIBS}/lib/libpng16.a" "${WAKUSEN_IMAGE_LIBS}/lib/libjpeg.a"
                        ${WAKUSEN_ZLIB_STATIC})
else()
  find_package(TIFF REQUIRED)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(ZLIB REQUIRED)
  target_link_libraries(wakusen_image_libs INTERFACE TIFF::TIFF PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endif()
