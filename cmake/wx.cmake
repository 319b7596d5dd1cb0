# wxWidgets through wx-config, as two imported targets: wx::base for the
# display-free model code and wx::gui for everything with windows.
find_program(WX_CONFIG NAMES wx-config REQUIRED)

function(quor_wx_target name libs)
  execute_process(COMMAND ${WX_CONFIG} --cxxflags ${libs}
                  OUTPUT_VARIABLE cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${WX_CONFIG} --libs ${libs}
                  OUTPUT_VARIABLE ldflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(cxxflags UNIX_COMMAND "${cxxflags}")
  separate_arguments(ldflags UNIX_COMMAND "${ldflags}")
  set(defs "")
  set(incs "")
  set(opts "")
  foreach(flag IN LISTS cxxflags)
    if(flag STREQUAL "-DwxUSE_GUI=0")
      # Left out: it would reach every GUI target that links the model code.
      # Display-free libraries set it privately.
    elseif(flag MATCHES "^-D(.*)")
      list(APPEND defs ${CMAKE_MATCH_1})
    elseif(flag MATCHES "^-I(.*)")
      list(APPEND incs ${CMAKE_MATCH_1})
    else()
      list(APPEND opts ${flag})
    endif()
  endforeach()
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_compile_definitions(${name} INTERFACE ${defs})
  target_include_directories(${name} SYSTEM INTERFACE ${incs})
  target_compile_options(${name} INTERFACE ${opts})
  target_link_libraries(${name} INTERFACE ${ldflags})
endfunction()

quor_wx_target(wx::base "base")
quor_wx_target(wx::gui "base,net,core,adv,aui,html")

# One static library per subsystem folder, from every .cpp in it. A folder
# with no sources yet becomes an interface library so its dependents link.
function(quor_folder_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE quor_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# Two static libraries from one folder's .cpp files: <name> from all but the
# GUI sources, against wx base only, so it runs without a display; and
# <name>_gui from the GUI sources, on top of it.
# quor_split_library(<name> GUI <sources...> [BASE_LIBS <libs...>] [GUI_LIBS <libs...>])
function(quor_split_library name)
  cmake_parse_arguments(ARG "" "" "GUI;BASE_LIBS;GUI_LIBS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(gui_sources ${ARG_GUI})
  list(TRANSFORM gui_sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(base_sources ${all_sources})
  list(REMOVE_ITEM base_sources ${gui_sources})

  add_library(${name} STATIC ${base_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_BASE_LIBS} wx::base PRIVATE quor_warnings)
  target_compile_definitions(${name} PRIVATE wxUSE_GUI=0)

  add_library(${name}_gui STATIC ${gui_sources})
  target_link_libraries(${name}_gui PUBLIC ${name} ${ARG_GUI_LIBS} wx::gui PRIVATE quor_warnings)
endfunction()
