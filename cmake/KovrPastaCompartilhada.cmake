# Gathers the tests' shared folder: the samples, schemas and reference data the tests and
# benchmarks read, in the layout of the project's shared folder (samples/nfse-nacional,
# schemas/nfse-nacional/<version>, data), from the repository itself and, when it exists
# beside the project, from the shared folder too.
#
#   cmake -DRAIZ=<source tree> -DCOMPARTILHADA=<shared folder, may be missing>
#         -DDESTINO=<folder made> -P KovrPastaCompartilhada.cmake
#
# samples:  tests/amostras/nfse-nacional, then every document of the shared folder's
#           samples/nfse-nacional (a name in both is taken from the shared folder), so a
#           document added there is read by every test that iterates the samples.
# schemas:  one folder per version, whole: the shared folder's when it has that version,
#           else the program's own copy in resources/schemas/nfse-nacional, else the copy
#           kept for the tests in tests/esquemas/nfse-nacional (versions the program does
#           not ship). A version's files are never mixed from two sources.
# data:     the program's own resources/data, else the shared folder's data.
# Only files that changed are copied (their times stay, so nothing rebuilds for nothing);
# a file no source has any longer is removed.
cmake_minimum_required(VERSION 3.21)
foreach(v RAIZ DESTINO)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "KovrPastaCompartilhada: ${v} is not set")
  endif()
endforeach()

set(_arquivos)  # relative paths gathered
macro(_kovr_arquivo rel origem)
  string(MD5 _id "${rel}")
  if(NOT DEFINED _origem_${_id})
    list(APPEND _arquivos "${rel}")
  endif()
  set(_origem_${_id} "${origem}")
endmacro()

# Every regular file of a folder (not below it) under the relative folder rel.
function(_kovr_lista pasta saida)
  set(r)
  if(IS_DIRECTORY "${pasta}")
    file(GLOB nomes LIST_DIRECTORIES false RELATIVE "${pasta}" "${pasta}/*")
    list(SORT nomes)
    set(r ${nomes})
  endif()
  set(${saida} ${r} PARENT_SCOPE)
endfunction()

# Every regular file of each folder given (not below them) under the relative folder rel,
# a later folder's file over an earlier one's of the same name.
macro(_kovr_reune rel)
  foreach(_pasta_reunida ${ARGN})
    _kovr_lista("${_pasta_reunida}" _nomes_reunidos)
    foreach(_nome_reunido IN LISTS _nomes_reunidos)
      _kovr_arquivo("${rel}/${_nome_reunido}" "${_pasta_reunida}/${_nome_reunido}")
    endforeach()
  endforeach()
endmacro()

# samples: the tree's copy, then the shared folder's documents over it.
_kovr_reune("samples/nfse-nacional" "${RAIZ}/tests/amostras/nfse-nacional" "${COMPARTILHADA}/samples/nfse-nacional")

# schemas: each version from the first source that has it.
set(_versoes)
set(_fontes "${COMPARTILHADA}/schemas/nfse-nacional" "${RAIZ}/resources/schemas/nfse-nacional"
  "${RAIZ}/tests/esquemas/nfse-nacional")
foreach(fonte IN LISTS _fontes)
  if(IS_DIRECTORY "${fonte}")
    file(GLOB vs LIST_DIRECTORIES true RELATIVE "${fonte}" "${fonte}/*")
    list(SORT vs)
    foreach(v IN LISTS vs)
      if(IS_DIRECTORY "${fonte}/${v}" AND NOT v IN_LIST _versoes)
        list(APPEND _versoes "${v}")
        _kovr_reune("schemas/nfse-nacional/${v}" "${fonte}/${v}")
      endif()
    endforeach()
  endif()
endforeach()

# data: the shared folder's, then the program's own over it.
_kovr_reune("data" "${COMPARTILHADA}/data" "${RAIZ}/resources/data")

# What the folder holds that no source has any longer.
if(IS_DIRECTORY "${DESTINO}")
  file(GLOB_RECURSE _presentes LIST_DIRECTORIES false RELATIVE "${DESTINO}" "${DESTINO}/*")
  foreach(rel IN LISTS _presentes)
    if(NOT rel IN_LIST _arquivos)
      file(REMOVE "${DESTINO}/${rel}")
    endif()
  endforeach()
  file(GLOB _vs LIST_DIRECTORIES true RELATIVE "${DESTINO}/schemas/nfse-nacional" "${DESTINO}/schemas/nfse-nacional/*")
  foreach(v IN LISTS _vs)
    if(NOT v IN_LIST _versoes)
      file(REMOVE_RECURSE "${DESTINO}/schemas/nfse-nacional/${v}")
    endif()
  endforeach()
endif()
foreach(rel IN LISTS _arquivos)
  string(MD5 _id "${rel}")
  get_filename_component(_pasta "${DESTINO}/${rel}" DIRECTORY)
  file(MAKE_DIRECTORY "${_pasta}")
  file(COPY_FILE "${_origem_${_id}}" "${DESTINO}/${rel}" ONLY_IF_DIFFERENT)
endforeach()
list(LENGTH _arquivos _n)
message(STATUS "Tests' shared folder ${DESTINO}: ${_n} files")
