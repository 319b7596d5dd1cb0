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
