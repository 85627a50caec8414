# Tests of the XML object model, text helpers, writer and reader frameworks.
foreach(t document util writer nfse samples)
  kovr_test(test_xml_${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_xml_${t}.cpp DEPS nfse_model)
endforeach()
