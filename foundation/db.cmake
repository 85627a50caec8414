# The database object and its Firebird layer, the settings object, reference data, backups.
find_path(KOVR_FIREBIRD_INCLUDE firebird/Interface.h REQUIRED)
find_library(KOVR_FBCLIENT fbclient REQUIRED)
list(APPEND FOUNDATION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrFirebird.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrDB.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrDB_Esquema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrDB_Referencia.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrDB_Backup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrConfig.cpp)
list(APPEND FOUNDATION_DEPS platform ${KOVR_FBCLIENT})
# The shipped municipality list (the IBGE codes), written to data/municipios.csv when the
# data folder has none.
include(KovrEmbed)
cmake_language(DEFER CALL kovr_embed foundation NAME municipios_padrao TYPE CSV
  FILE ${KOVR_SOURCE_ROOT}/resources/data/municipios.csv)
# The national service list shipped with the program, written to data/servicos_nacional.csv
# when the data folder has none.
cmake_language(DEFER CALL kovr_embed foundation NAME servicos_padrao TYPE CSV
  FILE ${KOVR_SOURCE_ROOT}/resources/data/servicos_nacional.csv)
