# The layers of the program, lowest first, and what each may use. One table for the build (each
# library's layer and its links, checked when the build is configured) and for check_layers.cmake (the
# #include lines of every file, a test), so that the two never disagree.
#
#   wsp_layer(NAME DIRS folder... [USES layer...] [PUBLIC_HEADERS file...] [INSIDE layer] [PLATFORM])
#
# DIRS (folders, or single files) are relative to the source root; a file belongs to the layer with the
# longest entry that holds it. PUBLIC_HEADERS: the only headers of the layer that others may include (all when not given).
# INSIDE: tests of that layer, which see its private headers too. PLATFORM: may include the headers of
# GTK, GLib, WebKit, libsoup, cairo, the indicator library and Xlib; no other layer may.

set(WSP_LAYERS "")
macro(wsp_layer name)
  cmake_parse_arguments(_wl "PLATFORM" "INSIDE" "DIRS;USES;PUBLIC_HEADERS" ${ARGN})
  list(APPEND WSP_LAYERS ${name})
  set(WSP_LAYER_${name}_DIRS "${_wl_DIRS}")
  set(WSP_LAYER_${name}_USES "${_wl_USES}")
  set(WSP_LAYER_${name}_PUBLIC_HEADERS "${_wl_PUBLIC_HEADERS}")
  set(WSP_LAYER_${name}_INSIDE "${_wl_INSIDE}")
  set(WSP_LAYER_${name}_PLATFORM ${_wl_PLATFORM})
endmacro()

wsp_layer(base      DIRS src/base)
wsp_layer(shell     DIRS src/shell      USES base)
# The URL Standard's parser, on JavaScriptCore behind a plain header.
wsp_layer(url       DIRS src/url        USES base PUBLIC_HEADERS whatwg.h PLATFORM)
wsp_layer(config    DIRS config         USES base shell)
# The updater behind the seam's updater plug-in (libcurl, libsodium, libarchive; no GTK).
wsp_layer(updater   DIRS src/updater    USES base shell)
wsp_layer(core      DIRS src/core       USES base shell config)
wsp_layer(overlay   DIRS src/overlay    USES base shell config core)
wsp_layer(skins     DIRS src/skins      USES base shell config core)
wsp_layer(shortcuts DIRS src/shortcuts  USES base shell config core)
wsp_layer(app       DIRS src/app        USES base url shell config core overlay skins shortcuts)
# The two backends of the seam: nothing of the program uses them but its entry and the tests.
wsp_layer(fake      DIRS src/shell/fake USES base shell config)
wsp_layer(gtk       DIRS src/shell/gtk  USES base shell config updater PUBLIC_HEADERS gtk_shell.h PLATFORM)
wsp_layer(main      DIRS src/main       USES base shell config core app gtk)
wsp_layer(test_files DIRS tests/support/files.h USES base)
# The seam's rules as cases that run on either backend.
wsp_layer(contract  DIRS tests/contract USES base shell config)
wsp_layer(tests     DIRS tests/unit tests/support
                    USES base url shell config core overlay skins shortcuts app fake updater test_files contract caretscout)
wsp_layer(fuzz      DIRS tests/fuzz USES base url shell config core overlay skins shortcuts app fake updater caretscout)
wsp_layer(gtk_tests DIRS tests/unit/shell/gtk USES base shell config gtk test_files INSIDE gtk PLATFORM)
# The end-to-end probe: the real backend through its public header, with fixture pages.
wsp_layer(probe     DIRS tests/e2e USES base shell config gtk contract PLATFORM)
# The helper programs (and the tests' stand-ins for them) use nothing of the program.
wsp_layer(caretscout DIRS caretscout PLATFORM)
wsp_layer(helpers   DIRS pointerveil tests/helpers PLATFORM)
# The benchmarks' own programs: caretscout's polls, timed.
wsp_layer(bench     DIRS bench USES caretscout PLATFORM)

# Names in <...> that belong to the platform (matched at their start).
set(WSP_PLATFORM_HEADER_REGEX
  "^(gtk|gdk|gdk-pixbuf|glib|glib-object|glib-unix|gio|gobject|webkit2|webkit|JavaScriptCore|jsc|libsoup|cairo|pango|atk|X11|libayatana-appindicator)[-./]")

# ---- targets ------------------------------------------------------------------------------------------
# wsp_layer_target(TARGET LAYER): the target belongs to LAYER; wsp_check_target_layers() then refuses a
# link to a target of a layer that LAYER does not use, a link of a layer that is no platform layer to a
# platform library, and any cycle of links.

function(wsp_layer_target target layer)
  if(NOT layer IN_LIST WSP_LAYERS)
    message(FATAL_ERROR "wsp_layer_target: no layer ${layer}")
  endif()
  set_property(TARGET ${target} PROPERTY WSP_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY WSP_LAYER_TARGETS ${target})
endfunction()

# Libraries that only platform layers may link.
function(wsp_platform_library target)
  set_property(TARGET ${target} PROPERTY WSP_PLATFORM_LIBRARY TRUE)
endfunction()

function(_wsp_links out target)
  set(all "")
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${target} ${prop})
    if(libs)
      foreach(l ${libs})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        if(TARGET "${l}")
          list(APPEND all "${l}")
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

function(_wsp_visit target path)
  get_property(state GLOBAL PROPERTY _WSP_VISIT_${target})
  if(state STREQUAL "done")
    return()
  endif()
  if(path)
    set(path "${path} -> ${target}")
  else()
    set(path "${target}")
  endif()
  if(state STREQUAL "open")
    message(FATAL_ERROR "layer check: the targets link in a cycle: ${path}")
  endif()
  set_property(GLOBAL PROPERTY _WSP_VISIT_${target} open)
  _wsp_links(links ${target})
  foreach(l ${links})
    get_target_property(layer ${l} WSP_LAYER)
    if(layer)
      _wsp_visit(${l} "${path}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _WSP_VISIT_${target} done)
endfunction()

function(wsp_check_target_layers)
  get_property(targets GLOBAL PROPERTY WSP_LAYER_TARGETS)
  set(problems "")
  foreach(t ${targets})
    get_target_property(from ${t} WSP_LAYER)
    _wsp_links(links ${t})
    foreach(l ${links})
      get_target_property(to ${l} WSP_LAYER)
      get_target_property(platform ${l} WSP_PLATFORM_LIBRARY)
      if(to AND NOT to STREQUAL from AND NOT to IN_LIST WSP_LAYER_${from}_USES)
        list(APPEND problems "${t} (layer ${from}) links ${l} (layer ${to}), a layer it does not use")
      endif()
      if(platform AND NOT WSP_LAYER_${from}_PLATFORM)
        list(APPEND problems "${t} (layer ${from}) links the platform library ${l}")
      endif()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "layer check: these links break the layering (cmake/layers.cmake):\n  ${text}")
  endif()
  foreach(t ${targets})
    _wsp_visit(${t} "")
  endforeach()
endfunction()
