# Checks every include of the layers' sources against the layer rules:
#   cmake -DSOURCE_DIR=<repository> -DRULES=<build>/layers/rules.cmake -P check_layers.cmake
# A source of layer L may include headers of L and of the layers L uses, and
# never through "../". The rules come from the vd_layer declarations (RULES is
# written at configure time); tests beside the code and test helpers are not
# part of their layer. Each broken rule is printed with its file.
include(${RULES})

set(folders)
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry ${entries})
  if(IS_DIRECTORY ${SOURCE_DIR}/${entry})
    list(APPEND folders ${entry})
  endif()
endforeach()

set(broken 0)
foreach(layer ${VD_LAYERS} plugins control)
  if(layer STREQUAL "plugins")
    # Plug-ins see the SDK ("Module") and their own folder.
    set(allowed plugins)
  elseif(layer STREQUAL "control")
    # The controlling side sees the platform, the service's interface and
    # the configuration's rules.
    set(allowed control config ${VD_USES_config})
  else()
    set(allowed ${layer} ${VD_USES_${layer}})
  endif()
  file(GLOB_RECURSE files ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h
       ${SOURCE_DIR}/${layer}/Module)
  foreach(file ${files})
    get_filename_component(name ${file} NAME)
    if(name MATCHES "_test\\.cpp$|_test_support\\.")
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(header MATCHES "^\\.\\./|/\\.\\./")
        message("${shown}: ${header}: an include must not climb out of its folder")
        math(EXPR broken "${broken} + 1")
        continue()
      endif()
      if(NOT header MATCHES "/")
        continue()  # beside the file, or the SDK's "Module"
      endif()
      string(REGEX REPLACE "/.*" "" top "${header}")
      list(FIND folders ${top} known)
      if(known LESS 0)
        continue()  # not one of the repository's folders
      endif()
      list(FIND allowed ${top} ok)
      if(ok LESS 0)
        string(REPLACE ";" ", " shownAllowed "${allowed}")
        message("${shown}: ${header}: layer ${layer} may use only ${shownAllowed}")
        math(EXPR broken "${broken} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken GREATER 0)
  message(FATAL_ERROR "${broken} include(s) break the layers (see ARCHITECTURE.md)")
endif()
message("every include keeps to the layers")
