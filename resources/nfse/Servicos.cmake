# The services INI of the NFS-e component, embedded as the resource "FscNFSeXServicos":
# the fixed part of resources/nfse followed by one section per municipality of
# resources/data/municipios.csv (or, when the project has none, the shared one).
# Generated when the project is configured (the embedding needs the file) and again at
# build time whenever one of its sources changes.
include_guard(GLOBAL)
include(KovrEmbed)

function(kovr_nfse_servicos target)
  set(dir ${KOVR_SOURCE_ROOT}/resources/nfse)
  set(csv ${KOVR_SOURCE_ROOT}/resources/data/municipios.csv)
  if(NOT EXISTS ${csv})
    set(csv ${KOVR_SHARED_DIR}/data/municipios.csv)
  endif()
  set(base ${dir}/FscNFSeXServicos.base.ini)
  set(script ${dir}/GerarServicos.cmake)
  set(ini ${CMAKE_CURRENT_BINARY_DIR}/FscNFSeXServicos.ini)
  set(args -DBASE=${base} -DCSV=${csv} -DOUT=${ini} -P ${script})
  if(NOT EXISTS ${ini})
    execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "services INI: generation failed")
    endif()
  endif()
  add_custom_command(OUTPUT ${ini}
    COMMAND ${CMAKE_COMMAND} ${args}
    DEPENDS ${base} ${csv} ${script}
    COMMENT "Services INI of the NFS-e component"
    VERBATIM)
  add_custom_target(${target}_servicos_ini DEPENDS ${ini})
  add_dependencies(${target} ${target}_servicos_ini)
  kovr_embed(${target} NAME FscNFSeXServicos TYPE RCDATA FILE ${ini})
endfunction()
