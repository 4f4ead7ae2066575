# The daemon's layers: one static library per folder, vestrad_<folder>.
#
# A layer names the lower layers it uses; each must be declared before it, so
# the layers cannot form a cycle. Sources include headers as "<folder>/x.h".
# A layer's include path holds only its own folder and those of the layers it
# may use (each through a link in build/layers/<folder>/), never the source
# root, so including a header of any other layer does not compile. The
# dependencies are PRIVATE: a layer's users get its own headers, nothing more.
# tests/layers/check_layers.cmake holds the same rules against the sources.

# vd_layer(name [DEPENDS layer...] [INCLUDES dir...] [LIBS lib...] SOURCES file...)
#   DEPENDS   lower layers used (their own dependencies come with them)
#   INCLUDES  more include folders its users see (platform headers)
#   LIBS      outside libraries it links, privately
function(vd_layer name)
  cmake_parse_arguments(LAYER "" "" "DEPENDS;INCLUDES;LIBS;SOURCES" ${ARGN})
  set(uses)
  foreach(dep ${LAYER_DEPENDS})
    if(NOT TARGET vestrad_${dep})
      message(FATAL_ERROR "layer ${name} uses ${dep}, which is not a layer below it")
    endif()
    get_property(below GLOBAL PROPERTY VD_LAYER_USES_${dep})
    list(APPEND uses ${dep} ${below})
  endforeach()
  list(REMOVE_DUPLICATES uses)
  set_property(GLOBAL PROPERTY VD_LAYER_USES_${name} ${uses})
  set_property(GLOBAL APPEND PROPERTY VD_LAYERS ${name})

  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${name} ${view}/${name} SYMBOLIC)
  set(includes ${view} ${LAYER_INCLUDES})
  set_property(GLOBAL PROPERTY VD_LAYER_INCLUDES_${name} ${includes})

  add_library(vestrad_${name} STATIC ${LAYER_SOURCES})
  target_include_directories(vestrad_${name} PUBLIC ${includes})
  foreach(dep ${uses})
    target_link_libraries(vestrad_${name} PRIVATE vestrad_${dep})
  endforeach()
  if(LAYER_LIBS)
    target_link_libraries(vestrad_${name} PRIVATE ${LAYER_LIBS})
  endif()
endfunction()

# vd_layer_includes(out layer): the include folders a source of `layer` sees.
function(vd_layer_includes out layer)
  get_property(uses GLOBAL PROPERTY VD_LAYER_USES_${layer})
  set(dirs)
  foreach(l ${layer} ${uses})
    get_property(d GLOBAL PROPERTY VD_LAYER_INCLUDES_${l})
    list(APPEND dirs ${d})
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# vd_top_level_view(out folder): an include folder through which `folder`
# (tests, benchmarks, plug-ins, beside the layers) sees its own sources.
function(vd_top_level_view out name)
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${name} ${view}/${name} SYMBOLIC)
  set(${out} ${view} PARENT_SCOPE)
endfunction()
