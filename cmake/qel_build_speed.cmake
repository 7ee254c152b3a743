# Build speed: a compiler cache when one is installed, a faster linker when one is installed,
# precompiled headers and batched ("unity") compilation of each folder library. None of this
# changes what is built, only how fast.

option(ORVELLA_CCACHE "Compile through ccache when it is installed" ON)
option(ORVELLA_PCH "Precompile the standard, toolkit, GL and XML headers nearly every file reads" ON)
option(ORVELLA_UNITY "Compile each folder library in batches of files" ON)
set(ORVELLA_UNITY_BATCH 8 CACHE STRING "Files of a folder library compiled together in one batch")
option(ORVELLA_FAST_LINKER "Link with lld (or gold) when it is installed" ON)

# The cache is shared by every checkout on the machine: paths below the source folder are hashed
# relative to it, and the working directory is left out of the hash. The sloppiness lets
# precompiled headers (made moments before their users) be cached.
if(ORVELLA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QEL_CCACHE_PROGRAM ccache)
  find_program(QEL_ENV_PROGRAM env)
  if(QEL_CCACHE_PROGRAM AND QEL_ENV_PROGRAM)
    set(_launcher ${QEL_ENV_PROGRAM}
      "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${QEL_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  endif()
endif()

# The test build links about a hundred programs against the same large static libraries. Only
# programs: shared libraries keep the system linker, whose unique symbols keep a library loaded
# after dlclose as other programs expect of ours.
if(ORVELLA_FAST_LINKER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QEL_HAVE_LLD)
  if(QEL_HAVE_LLD)
    set(_fast_linker -fuse-ld=lld)
  else()
    check_linker_flag(CXX -fuse-ld=gold QEL_HAVE_GOLD)
    if(QEL_HAVE_GOLD)
      set(_fast_linker -fuse-ld=gold)
    endif()
  endif()
  if(_fast_linker)
    add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${_fast_linker}>")
  endif()
endif()

# Headers read by nearly every file of the libraries, tests and programs. No X11 header belongs
# here: its macros (None, Bool, Status, ...) would reach every file.
set(QEL_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <functional> <map> <memory> <mutex> <set> <sstream> <string> <thread> <unordered_map>
  <utility> <vector>
  <GL/glew.h> <GL/glu.h>
  <tinyxml.h>
  <wx/string.h> <wx/arrstr.h> <wx/intl.h> <wx/thread.h> <wx/log.h> <wx/event.h> <wx/window.h>
  <wx/app.h> <wx/frame.h> <wx/filename.h> <wx/image.h> <wx/glcanvas.h>)

# A precompiled header is only valid with the flags it was made with (position-independent code
# for libraries or executables, the sanitizers, the toolkit's and the test framework's
# definitions), so each kind of target reuses the header of a small object library of its own
# kind: "library" for the folder libraries, "helper_library" for the other libraries, "program" for
# executables and "test" for executables with the test framework (which also get its headers). A
# holder is made in the folder of the first target that asks for its kind, with that folder's
# options: the holders of the folder libraries are made in the top folder, the others where the
# tests are. Targets that do not use the toolkit get none; they are few and small.
function(_qel_pch_holder kind out)
  set(_holder qel_pch_${kind})
  if(NOT TARGET ${_holder})
    set(_anchor ${PROJECT_BINARY_DIR}/qel_pch_anchor.cpp)
    if(NOT EXISTS ${_anchor})
      file(WRITE ${_anchor} "// Compiled only to make the precompiled header of its target.\n")
    endif()
    add_library(${_holder} OBJECT ${_anchor})
    set(_headers ${QEL_PCH_HEADERS})
    if(NOT kind MATCHES "library$")
      # Executables are built as position-independent executables, not as shared code.
      set_target_properties(${_holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${_holder} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    if(kind STREQUAL "test")
      target_link_libraries(${_holder} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND _headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    target_link_libraries(${_holder} PRIVATE qel_wx qel_gl PkgConfig::TINYXML Threads::Threads)
    target_precompile_headers(${_holder} PRIVATE ${_headers})
  endif()
  set(${out} ${_holder} PARENT_SCOPE)
endfunction()

# True when the target reaches the library named item through its link libraries.
function(_qel_links target item out)
  set(_seen)
  set(_queue ${target})
  set(_found FALSE)
  while(_queue AND NOT _found)
    list(POP_FRONT _queue _next)
    if(_next STREQUAL item)
      set(_found TRUE)
    elseif(TARGET ${_next} AND NOT _next IN_LIST _seen)
      list(APPEND _seen ${_next})
      get_target_property(_type ${_next} TYPE)
      get_target_property(_interface ${_next} INTERFACE_LINK_LIBRARIES)
      if(_interface)
        list(APPEND _queue ${_interface})
      endif()
      if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(_direct ${_next} LINK_LIBRARIES)
        if(_direct)
          list(APPEND _queue ${_direct})
        endif()
      endif()
    endif()
  endwhile()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

function(_qel_apply_pch target kind)
  _qel_links(${target} qel_wx _toolkit)
  if(NOT _toolkit)
    return()
  endif()
  if(kind STREQUAL "program")
    _qel_links(${target} GTest::gtest _tests)
    if(_tests)
      set(kind test)
    endif()
  endif()
  _qel_pch_holder(${kind} _holder)
  target_precompile_headers(${target} REUSE_FROM ${_holder})
endfunction()

# The targets defined in the folder and the folders below it.
function(_qel_targets_below folder out)
  get_property(_found DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(_folder ${_folders})
    _qel_targets_below(${_folder} _below)
    list(APPEND _found ${_below})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# The project's files a file reaches through its includes, one level: the header (beside the file or
# below the source folder) and, since a file is named after the class it holds, the source beside it.
function(_qel_included_files file out)
  set(_found)
  if(EXISTS ${file})
    file(STRINGS ${file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(_line ${_includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" _name "${_line}")
      get_filename_component(_beside ${file} DIRECTORY)
      foreach(_candidate ${_beside}/${_name} ${PROJECT_SOURCE_DIR}/${_name})
        if(EXISTS ${_candidate} AND NOT IS_DIRECTORY ${_candidate})
          list(APPEND _found ${_candidate})
          string(REGEX REPLACE "\\.h$" ".cpp" _source ${_candidate})
          if(NOT _source STREQUAL _candidate AND EXISTS ${_source})
            list(APPEND _found ${_source})
          endif()
        endif()
      endforeach()
    endforeach()
  endif()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# The sources of a target, with those of the object libraries it takes objects from.
function(_qel_own_sources target out)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_folder ${target} SOURCE_DIR)
  set(_found)
  foreach(_source ${_sources})
    if(_source MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$")
      _qel_own_sources(${CMAKE_MATCH_1} _objects)
      list(APPEND _found ${_objects})
    elseif(NOT _source MATCHES "^\\$<")
      get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${_folder})
      list(APPEND _found ${_path})
    endif()
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# A shared library takes from a static library only the files it calls; in a batch it would take
# the whole batch and with it the toolkit and its start-up code. The files of batched folder
# libraries that a shared library's sources reach through their includes (and the files those
# reach) are compiled alone; the rest of each folder stays in batches.
function(_qel_unbatch_libraries_of_shared folder)
  get_property(_batched GLOBAL PROPERTY QEL_UNITY_LIBRARIES)
  _qel_targets_below(${folder} _targets)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      continue()
    endif()
    set(_libraries)
    foreach(_library ${_batched})
      _qel_links(${_target} ${_library} _linked)
      if(_linked)
        list(APPEND _libraries ${_library})
      endif()
    endforeach()
    if(NOT _libraries)
      continue()
    endif()
    _qel_own_sources(${_target} _queue)
    set(_reached)
    while(_queue)
      list(POP_FRONT _queue _file)
      if(NOT _file IN_LIST _reached)
        list(APPEND _reached ${_file})
        _qel_included_files(${_file} _next)
        list(APPEND _queue ${_next})
      endif()
    endwhile()
    foreach(_library ${_libraries})
      _qel_own_sources(${_library} _sources)
      foreach(_source ${_sources})
        if(_source IN_LIST _reached)
          set_source_files_properties(${_source} TARGET_DIRECTORY ${_library} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Called for each folder library: its files are compiled in batches, and it gets the library
# precompiled header once the whole tree is known (its links may name libraries of folders added
# after it).
function(qel_speed_up_library name)
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  if(ORVELLA_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${ORVELLA_UNITY_BATCH})
    set_property(GLOBAL APPEND PROPERTY QEL_UNITY_LIBRARIES ${name})
    get_property(_scheduled GLOBAL PROPERTY QEL_UNITY_CHECK_SCHEDULED)
    if(NOT _scheduled)
      set_property(GLOBAL PROPERTY QEL_UNITY_CHECK_SCHEDULED TRUE)
      cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _qel_unbatch_libraries_of_shared [[${PROJECT_SOURCE_DIR}]])")
    endif()
    # A file that switches the instruction set for what follows (the vector forms of an encoder)
    # compiles alone: in a batch, headers it shares with its neighbours would be compiled for
    # whichever instruction set came first.
    get_target_property(_sources ${name} SOURCES)
    foreach(_source ${_sources})
      file(STRINGS ${_source} _switches REGEX "^[ \t]*#[ \t]*pragma[ \t]+(GCC[ \t]+target|GCC[ \t]+push_options|clang[ \t]+attribute)")
      if(_switches)
        set_source_files_properties(${_source} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  if(ORVELLA_PCH)
    # A deferred call reads its arguments when it runs: the name is written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _qel_apply_pch [[${name}]] library)")
  endif()
endfunction()

# Every library and program defined in the folder and below that has no precompiled header yet
# (test programs, scene programs, test helpers) gets the one of its kind.
function(qel_speed_up_folder folder)
  if(NOT ORVELLA_PCH)
    return()
  endif()
  _qel_targets_below(${folder} _targets)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    get_target_property(_own ${_target} PRECOMPILE_HEADERS)
    get_target_property(_reused ${_target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(_own OR _reused)
      continue()
    endif()
    if(_type STREQUAL "EXECUTABLE")
      _qel_apply_pch(${_target} program)
    elseif(_type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
      # Not the folder libraries' header: the folder may compile with options of its own.
      _qel_apply_pch(${_target} helper_library)
    endif()
  endforeach()
endfunction()
