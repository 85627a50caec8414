# Writing the IBS/CBS block beside libxml2 copying and saving the same tree (the program's
# reader is timed in bench/national).
find_package(LibXml2 REQUIRED)
kovr_bench(bench_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_xml.cpp DEPS nfse_model LibXml2::LibXml2)
