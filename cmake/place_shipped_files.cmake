# Places files the build made (or ships) into one of the program's folders beside the binary,
# which the operator may change: a build never undoes the operator's changes there.
#
#   cmake -DFROM=folder -DTO=folder -DRECORD=folder -DFILES=a|b/c [-DSWITCHABLE=ON] [-DARCHIVES=ON]
#         [-DSTAMP=file] -P place_shipped_files.cmake
#
# For each name in FILES (relative to FROM and TO; separated by "|"):
# - With SWITCHABLE, a file the operator switched off (renamed to "_" + its name, as the Shader
#   dialog does with effect packs) is left off: its shipped form is not placed again.
# - A file that is not there is placed.
# - A file that is there is replaced by the shipped one only while it is what this script placed
#   there last (RECORD keeps a copy of that); a file the operator changed, or put there, is kept.
# With ARCHIVES (the files are zip archives), a file is the shipped one when it holds the same
# entries, whatever its archive's time stamps: earlier builds wrote the packs with the times of the
# moment, and placed them without a record. Files are written under a temporary name and renamed
# into place. STAMP is touched at the end.

string(REPLACE "|" ";" FILES "${FILES}")
foreach(_required FROM TO RECORD)
  if(NOT ${_required})
    message(FATAL_ERROR "place_shipped_files: ${_required} is not set")
  endif()
endforeach()

function(_qel_place_copy source target)
  get_filename_component(_folder "${target}" DIRECTORY)
  file(MAKE_DIRECTORY "${_folder}")
  file(COPY_FILE "${source}" "${target}.placing" RESULT _failed)
  if(_failed)
    file(REMOVE "${target}.placing")
    message(FATAL_ERROR "Cannot write ${target}: ${_failed}")
  endif()
  file(RENAME "${target}.placing" "${target}")
endfunction()

# The names and contents of the files below a folder, as one text.
function(_qel_folder_content folder out)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*")
  list(SORT _files)
  set(_content "")
  foreach(_file IN LISTS _files)
    file(SHA256 "${folder}/${_file}" _hash)
    string(APPEND _content "${_file}=${_hash};")
  endforeach()
  set(${out} "${_content}" PARENT_SCOPE)
endfunction()

function(_qel_same_entries a b out)
  set(${out} FALSE PARENT_SCOPE)
  set(_scratch "${RECORD}/.compare")
  file(REMOVE_RECURSE "${_scratch}")
  foreach(_side a b)
    # A file that is no archive (the operator's own) is simply not the same.
    file(MAKE_DIRECTORY "${_scratch}/${_side}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${${_side}}" WORKING_DIRECTORY "${_scratch}/${_side}"
                    RESULT_VARIABLE _result OUTPUT_QUIET ERROR_QUIET)
    if(NOT _result EQUAL 0)
      file(REMOVE_RECURSE "${_scratch}")
      return()
    endif()
    _qel_folder_content("${_scratch}/${_side}" _content_${_side})
  endforeach()
  file(REMOVE_RECURSE "${_scratch}")
  if(_content_a STREQUAL _content_b AND NOT _content_a STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

function(_qel_same_content a b out)
  file(SHA256 "${a}" _a)
  file(SHA256 "${b}" _b)
  if(_a STREQUAL _b)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(_name IN LISTS FILES)
  set(_shipped "${FROM}/${_name}")
  set(_placed "${TO}/${_name}")
  set(_record "${RECORD}/${_name}")
  if(NOT EXISTS "${_shipped}")
    message(FATAL_ERROR "place_shipped_files: ${_shipped} is missing")
  endif()
  get_filename_component(_folder "${_name}" DIRECTORY)
  get_filename_component(_file "${_name}" NAME)
  if(_folder)
    set(_switched_off "${TO}/${_folder}/_${_file}")
  else()
    set(_switched_off "${TO}/_${_file}")
  endif()

  if(SWITCHABLE AND (EXISTS "${_switched_off}" OR IS_SYMLINK "${_switched_off}"))
    continue()
  endif()
  if(NOT EXISTS "${_placed}" AND NOT IS_SYMLINK "${_placed}")
    _qel_place_copy("${_shipped}" "${_placed}")
    _qel_place_copy("${_shipped}" "${_record}")
    continue()
  endif()
  if(IS_SYMLINK "${_placed}" OR IS_DIRECTORY "${_placed}")
    message(STATUS "Keeping ${_placed}: the operator put it there")
    continue()
  endif()
  _qel_same_content("${_placed}" "${_shipped}" _same_bytes)
  set(_current ${_same_bytes})
  if(NOT _current AND ARCHIVES AND NOT EXISTS "${_record}")
    _qel_same_entries("${_placed}" "${_shipped}" _current)
  endif()
  if(_current)
    # Already the shipped file (also in a folder an earlier kind of build filled): recorded as ours.
    if(NOT _same_bytes)
      _qel_place_copy("${_shipped}" "${_placed}")
    endif()
    _qel_place_copy("${_shipped}" "${_record}")
    continue()
  endif()
  set(_ours FALSE)
  if(EXISTS "${_record}")
    _qel_same_content("${_placed}" "${_record}" _ours)
  endif()
  if(_ours)
    _qel_place_copy("${_shipped}" "${_placed}")
    _qel_place_copy("${_shipped}" "${_record}")
  else()
    message(STATUS "Keeping ${_placed}: changed in the program's folder, the new shipped one is not placed")
  endif()
endforeach()

if(STAMP)
  file(TOUCH "${STAMP}")
endif()
