# corvane_embed_text(<target> FILE <data file> NAMESPACE <ns> FUNCTION <name>)
#   Adds to <target> a source, generated in the build tree, that defines
#   `std::string_view <ns>::<name>()` returning the bytes of <data file>.

set(CORVANE_EMBED_TEXT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/embed_text.cc)

function(corvane_embed_text target)
  cmake_parse_arguments(ARG "" "FILE;NAMESPACE;FUNCTION" "" ${ARGN})
  if(NOT TARGET corvane_embed_text_tool)
    add_executable(corvane_embed_text_tool ${CORVANE_EMBED_TEXT_SOURCE})
  endif()
  get_filename_component(stem ${ARG_FILE} NAME)
  string(MAKE_C_IDENTIFIER ${stem} stem)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cc)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/embedded
    COMMAND corvane_embed_text_tool ${ARG_FILE} ${output} ${ARG_NAMESPACE} ${ARG_FUNCTION}
    DEPENDS corvane_embed_text_tool ${ARG_FILE}
    COMMENT "Embedding ${stem}"
    VERBATIM)
  # Every generated file names its bytes alike, and a file of data gains nothing from a batch.
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${output})
endfunction()
