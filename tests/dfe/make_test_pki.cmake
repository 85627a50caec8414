# Makes the test certificate authorities, server and company certificates and their
# PKCS#12 files with the openssl command. Run as: cmake -DPKI=<folder> -P make_test_pki.cmake
if(NOT PKI)
  message(FATAL_ERROR "PKI folder not given")
endif()
find_program(OPENSSL openssl REQUIRED)
file(REMOVE_RECURSE ${PKI})
file(MAKE_DIRECTORY ${PKI}/db)

function(run)
  execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY ${PKI}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${out} ${err}")
  endif()
endfunction()

set(PASS "senha123")

file(WRITE ${PKI}/ca.cnf "
[ca]
default_ca = ca_teste
[ca_teste]
dir = ${PKI}
database = ${PKI}/db/index.txt
new_certs_dir = ${PKI}/db
serial = ${PKI}/db/serial
default_md = sha256
policy = politica
unique_subject = no
copy_extensions = none
[politica]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
[ext_servidor]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[ext_outro_host]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:outro.example
[ext_empresa]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
subjectAltName = @san_empresa
[san_empresa]
otherName.1 = 2.16.76.1.3.4;UTF8:010119801234567890900000000000000000000000000000000000
otherName.2 = 2.16.76.1.3.2;UTF8:FULANO DE TAL
otherName.3 = 2.16.76.1.3.3;OCTETSTRING:11222333000181
otherName.4 = 2.16.76.1.3.1;UTF8:0101198012345678909000000000000000000000000000
[ext_raiz]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ext_intermediaria]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
[ext_sefin]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth,clientAuth
subjectAltName = DNS:*.nfse.gov.br,DNS:nfse.gov.br
[ext_pessoa]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
subjectAltName = @san_pessoa
[san_pessoa]
otherName.1 = 2.16.76.1.3.1;UTF8:0101198039053344705000000000000000000000000000
")

function(make_ca name cn)
  file(WRITE ${PKI}/db/${name}.serial "1000\n")
  run(req -x509 -new -newkey rsa:2048 -nodes -keyout ${name}.key -out ${name}.pem -days 9000
      -subj "/C=BR/O=Kovrinex Testes/CN=${cn}"
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
endfunction()

# emitir(<ca> <name> <subject> <extensions> <start> <end>)
function(emitir ca name subj ext inicio fim)
  run(req -new -newkey rsa:2048 -nodes -keyout ${name}.key -out ${name}.csr -subj ${subj})
  file(WRITE ${PKI}/db/index.txt "")
  file(REMOVE ${PKI}/db/index.txt.attr)
  file(COPY_FILE ${PKI}/db/${ca}.serial ${PKI}/db/serial)
  run(ca -config ca.cnf -batch -notext -cert ${ca}.pem -keyfile ${ca}.key -in ${name}.csr -out ${name}.pem
      -extensions ${ext} -startdate ${inicio} -enddate ${fim})
  file(COPY_FILE ${PKI}/db/serial ${PKI}/db/${ca}.serial)
endfunction()

make_ca(ca "Kovrinex Teste AC RFB v5")
make_ca(ca2 "Autoridade Desconhecida")

emitir(ca servidor "/CN=localhost" ext_servidor 20250101000000Z 20491231235959Z)
emitir(ca outro-host "/CN=outro.example" ext_outro_host 20250101000000Z 20491231235959Z)
emitir(ca2 desconhecido "/CN=localhost" ext_servidor 20250101000000Z 20491231235959Z)
emitir(ca empresa "/C=BR/O=ICP-Brasil/OU=Certificado PJ A1/CN=EMPRESA TESTE LTDA:00000000000000" ext_empresa
      20250102030405Z 20490510235959Z)
emitir(ca pessoa "/C=BR/O=ICP-Brasil/CN=FULANO DE TAL" ext_pessoa 20250101000000Z 20491231235959Z)
emitir(ca vencido "/C=BR/O=ICP-Brasil/CN=EMPRESA VENCIDA LTDA:11222333000181" ext_empresa
      20200101000000Z 20210101000000Z)

# The national service's signer, as the real one: a leaf named as the service, under an
# intermediate authority that the signed XML does not carry, under a root of its own. The
# tests' set of authorities shaped as the program's (root and intermediate), and the same
# without the intermediate.
# The root valid from a fixed date on, as the intermediate and the leaf: the tests' clocks
# stand at days before the one the certificates are made on, and a chain is checked as it was
# when the document was signed.
run(req -new -newkey rsa:2048 -nodes -keyout sefin-raiz.key -out sefin-raiz.csr
    -subj "/C=BR/O=Kovrinex Testes/CN=Kovrinex Teste Raiz da Sefin")
file(WRITE ${PKI}/db/index.txt "")
file(REMOVE ${PKI}/db/index.txt.attr)
file(WRITE ${PKI}/db/serial "0500\n")
run(ca -config ca.cnf -batch -notext -selfsign -keyfile sefin-raiz.key -in sefin-raiz.csr -out sefin-raiz.pem
    -extensions ext_raiz -startdate 20240101000000Z -enddate 20501231235959Z)
file(WRITE ${PKI}/db/sefin-raiz.serial "1000\n")
emitir(sefin-raiz sefin-intermediaria "/C=BR/O=Kovrinex Testes/CN=Kovrinex Teste AC Intermediaria da Sefin"
       ext_intermediaria 20250101000000Z 20491231235959Z)
file(WRITE ${PKI}/db/sefin-intermediaria.serial "2000\n")
emitir(sefin-intermediaria sefin "/C=BR/O=SERVICO FEDERAL DE PROCESSAMENTO DE DADOS (SERPRO)/CN=*.nfse.gov.br"
       ext_sefin 20250101000000Z 20491231235959Z)
file(READ ${PKI}/sefin-raiz.pem _raiz)
file(READ ${PKI}/sefin-intermediaria.pem _intermediaria)
file(WRITE ${PKI}/autoridades-sefin.pem "${_raiz}${_intermediaria}")
file(WRITE ${PKI}/autoridades-sefin-sem-intermediaria.pem "${_raiz}")

run(pkcs12 -export -in empresa.pem -inkey empresa.key -certfile ca.pem -out empresa.pfx -passout pass:${PASS})
run(pkcs12 -export -legacy -in empresa.pem -inkey empresa.key -certfile ca.pem -out empresa-legacy.pfx
    -passout pass:${PASS})
run(pkcs12 -export -in pessoa.pem -inkey pessoa.key -out pessoa.pfx -passout pass:${PASS})
run(pkcs12 -export -in vencido.pem -inkey vencido.key -out vencido.pfx -passout pass:${PASS})
file(WRITE ${PKI}/nao-pkcs12.pfx "isto não é um PKCS#12\n")
file(WRITE ${PKI}/stamp "ok\n")
