# Part of `cmake --install` (src/main/CMakeLists.txt): the desktop entry that starts this prefix's
# launcher, and, where the prefix's share folder is not one the desktop reads ($XDG_DATA_DIRS, by default
# /usr/local/share and /usr/share), links to it and to the icons in WSP_DESKTOP_DATA_DIR, so that links
# open the program before it has ever run. Set before: WSP_DESKTOP_TOOL, WSP_DESKTOP_DATA_DIR.

set(share "${CMAKE_INSTALL_PREFIX}/share")
set(entry "applications/wisplet.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${share}/${entry}")
execute_process(COMMAND "${WSP_DESKTOP_TOOL}" entry "${CMAKE_INSTALL_PREFIX}/bin/wisplet" "$ENV{DESTDIR}${share}/${entry}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot write the desktop entry $ENV{DESTDIR}${share}/${entry}")
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${share}/${entry}")

set(data_dirs "$ENV{XDG_DATA_DIRS}")
if(data_dirs STREQUAL "")
  set(data_dirs "/usr/local/share:/usr/share")
endif()
string(REPLACE ":" ";" data_dirs "${data_dirs}")
string(REGEX REPLACE "/+$" "" export "${WSP_DESKTOP_DATA_DIR}")
set(read_by_the_desktop FALSE)
foreach(dir IN LISTS data_dirs)
  string(REGEX REPLACE "/+$" "" dir "${dir}")
  if(dir STREQUAL share)
    set(read_by_the_desktop TRUE)
  endif()
endforeach()
if(read_by_the_desktop OR export STREQUAL "" OR export STREQUAL share)
  return()
endif()

file(GLOB icons RELATIVE "$ENV{DESTDIR}${share}" "$ENV{DESTDIR}${share}/icons/hicolor/*/apps/wisplet.png")
foreach(file IN LISTS entry icons)
  set(link "$ENV{DESTDIR}${export}/${file}")
  get_filename_component(folder "${link}" DIRECTORY)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}" RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0)
    file(CREATE_LINK "${share}/${file}" "${link}" RESULT rc SYMBOLIC)
  endif()
  if(NOT rc EQUAL 0)
    message(WARNING "Cannot link ${link} to ${share}/${file}: the desktop finds Wisplet's links once it has run, "
      "or when ${share} is among the folders of XDG_DATA_DIRS")
    return()
  endif()
  message(STATUS "Linking: ${link} -> ${share}/${file}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
endforeach()
