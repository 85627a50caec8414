# Reading the signed national NFS-e into the model and writing the IBS/CBS block, each
# beside libxml2's own parse and serialisation of the same bytes.
find_package(LibXml2 REQUIRED)
kovr_bench(bench_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_xml.cpp DEPS nfse_model LibXml2::LibXml2)
