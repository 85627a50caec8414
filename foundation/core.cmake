# Service interfaces and factories, the tools object (dialogs layer, text and number
# rules, archives, SHA-1, single-instance guard, runtime files, secrets) and Config.ini.
find_package(OpenSSL REQUIRED)
pkg_check_modules(KOVR_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)

# Runtime files written beside the data when missing: each file of resources/runtime/
# listed here is embedded (kovr_embed) as a resource named after the file without its
# extension. The call is deferred to the end of this folder, where the target exists.
include(KovrEmbed)
set(KOVR_RUNTIME_FILES firebird.conf)
foreach(_f IN LISTS KOVR_RUNTIME_FILES)
  get_filename_component(_name ${_f} NAME_WLE)
  get_filename_component(_ext ${_f} LAST_EXT)
  string(SUBSTRING "${_ext}" 1 -1 _type)
  string(TOUPPER "${_type}" _type)
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL kovr_embed foundation NAME ${_name} TYPE ${_type} FILE ${KOVR_SOURCE_ROOT}/resources/runtime/${_f})")
endforeach()

list(APPEND FOUNDATION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrSituacao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrTrabalho.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrTools_Sistema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrTools_Zip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrConfigIni.cpp)
list(APPEND FOUNDATION_DEPS platform OpenSSL::Crypto PkgConfig::KOVR_LIBZIP)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/KovrTools.cpp PROPERTIES
  COMPILE_DEFINITIONS "KOVR_VERSAO=\"${PROJECT_VERSION}\"")
