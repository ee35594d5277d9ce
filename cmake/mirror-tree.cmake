# Brings a copy of some folders of the source tree up to date (run with
# cmake -P): every file the manifest lists is copied where its content
# differs, every other file under the copied folders is removed (and the
# folders left empty), except what npm installs at the top of each folder
# (node_modules). Touches STAMP when done.
#
#   cmake -DMANIFEST=<file> -DSTAMP=<file> -P mirror-tree.cmake
#
# The manifest is a CMake script written at configure time; it sets
# mirror_source (the source tree), mirror_root (where the copy lives),
# mirror_folders (the copied folders, relative) and mirror_files (the files to
# copy, relative).
cmake_minimum_required(VERSION 3.25)
if(NOT MANIFEST OR NOT STAMP)
  message(FATAL_ERROR "mirror-tree.cmake needs -DMANIFEST=<file> -DSTAMP=<file>")
endif()
include(${MANIFEST})

set(wanted "")
set(parents "")
foreach(file IN LISTS mirror_files)
  list(APPEND wanted "${mirror_root}/${file}")
  get_filename_component(parent "${mirror_root}/${file}" DIRECTORY)
  list(APPEND parents "${parent}")
endforeach()
list(REMOVE_DUPLICATES parents)

# Files the copy holds that the source no longer has (npm's folders unread).
set(present "")
set(subfolders "")
foreach(folder IN LISTS mirror_folders)
  file(GLOB children LIST_DIRECTORIES true "${mirror_root}/${folder}/*")
  foreach(child IN LISTS children)
    get_filename_component(name "${child}" NAME)
    if(name STREQUAL "node_modules")
      continue()
    endif()
    if(IS_DIRECTORY "${child}")
      file(GLOB_RECURSE found LIST_DIRECTORIES true "${child}/*")
      foreach(entry IN LISTS found)
        if(IS_DIRECTORY "${entry}")
          list(APPEND subfolders "${entry}")
        else()
          list(APPEND present "${entry}")
        endif()
      endforeach()
      list(APPEND subfolders "${child}")
    else()
      list(APPEND present "${child}")
    endif()
  endforeach()
endforeach()
set(stale ${present})
if(wanted)
  list(REMOVE_ITEM stale ${wanted})
endif()
if(stale)
  file(REMOVE ${stale})
  # Folders the removal emptied, deepest first (a folder sorts before what it holds).
  list(SORT subfolders ORDER DESCENDING)
  foreach(dir IN LISTS subfolders)
    file(GLOB inside LIST_DIRECTORIES true "${dir}/*")
    if(NOT inside)
      file(REMOVE_RECURSE "${dir}")
    endif()
  endforeach()
endif()

if(parents)
  file(MAKE_DIRECTORY ${parents})
endif()
foreach(file IN LISTS mirror_files)
  file(COPY_FILE "${mirror_source}/${file}" "${mirror_root}/${file}" ONLY_IF_DIFFERENT)
endforeach()
# The copies take the source's modes; a read-only source must not leave
# copies the next update cannot overwrite.
if(wanted)
  file(CHMOD ${wanted} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
file(TOUCH "${STAMP}")
