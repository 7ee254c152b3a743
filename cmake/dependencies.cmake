# Outside libraries, all from Debian.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Build steps (the effect packs) and the tests run on Debian's interpreter: it has the Debian
# packages the tests use (OLA's client), and a version manager's interpreter earlier on PATH may
# start through a shell script that costs seconds at each of the hundreds of starts of a test run.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# pkg_check_modules asks pkg-config only at the first configure; later ones build the imported
# target from the cached results, in which a package's "-isystem" folders have moved from the
# include folders to the compile options. The compile lines of a reconfigure would then differ
# from the first ones and rebuild most of the program, so every configure asks anew (a few
# milliseconds a package).
macro(qel_pkg_check_modules prefix)
  unset(__pkg_config_checked_${prefix} CACHE)
  pkg_check_modules(${prefix} ${ARGN})
endmacro()

find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl core net base)
add_library(qel_wx INTERFACE)
target_include_directories(qel_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(qel_wx INTERFACE ${wxWidgets_DEFINITIONS})
separate_arguments(_wx_cxx_flags UNIX_COMMAND "${wxWidgets_CXX_FLAGS}")
target_compile_options(qel_wx INTERFACE ${_wx_cxx_flags})
target_link_libraries(qel_wx INTERFACE ${wxWidgets_LIBRARIES})

set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(GLEW REQUIRED)
find_package(X11 REQUIRED)
add_library(qel_gl INTERFACE)
target_link_libraries(qel_gl INTERFACE GLEW::GLEW OpenGL::GL OpenGL::GLU OpenGL::GLX X11::X11)

qel_pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
qel_pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
qel_pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(qel_freeimage INTERFACE)
target_include_directories(qel_freeimage SYSTEM INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(qel_freeimage INTERFACE ${FREEIMAGE_LIBRARY})

# The shader pack download (HTTP and HTTPS).
qel_pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

# The network grabbers' RTSP server and their streams' source.
qel_pkg_check_modules(GSTRTSP REQUIRED IMPORTED_TARGET gstreamer-rtsp-server-1.0 gstreamer-app-1.0 gstreamer-1.0)
