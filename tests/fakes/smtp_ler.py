#!/usr/bin/python3
"""Reads a saved message with Python's email package and prints what the tests check,
as JSON: the decoded headers, the addresses of From as two parsers read them (the
current header registry and the older getaddresses over the raw header), the
plain-text body and each attachment's name and SHA-256."""
import email
import email.errors
import email.header
import email.policy
import email.utils
import hashlib
import json
import sys

with open(sys.argv[1], "rb") as f:
    bruta = f.read()
m = email.message_from_bytes(bruta, policy=email.policy.default)
antiga = email.message_from_bytes(bruta, policy=email.policy.compat32)

corpo = ""
anexos = []
for parte in m.walk():
    if parte.is_multipart():
        continue
    if parte.get_content_disposition() == "attachment":
        dados = parte.get_payload(decode=True)
        anexos.append({"nome": parte.get_filename(), "sha256": hashlib.sha256(dados).hexdigest(),
                       "tipo": parte.get_content_type()})
    elif parte.get_content_type() == "text/plain":
        corpo = parte.get_content()


def h(nome):
    v = m.get(nome)
    return None if v is None else str(v)


def enderecos_de():
    cabecalho = m["From"]
    if cabecalho is None:
        return []
    return [[a.display_name, a.addr_spec] for a in cabecalho.addresses]


def enderecos_antigos():
    brutos = antiga.get_all("From") or []
    r = []
    for nome, endereco in email.utils.getaddresses([str(b) for b in brutos]):
        try:
            nome = str(email.header.make_header(email.header.decode_header(nome)))
        except (UnicodeError, LookupError, email.errors.HeaderParseError):
            pass  # left as it came: the comparison then shows it
        r.append([nome, endereco])
    return r


# Bytes that were not UTF-8 come out as visible escapes ("\\xc3", never U+FFFD), so that
# the JSON stays readable and a comparison shows them.
def visivel(v):
    if isinstance(v, str):
        return v.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
    if isinstance(v, list):
        return [visivel(x) for x in v]
    if isinstance(v, dict):
        return {k: visivel(x) for k, x in v.items()}
    return v


print(json.dumps(visivel({
    "from_enderecos": enderecos_de(), "from_getaddresses": enderecos_antigos(),
    "from": h("From"), "to": h("To"), "cc": h("Cc"), "reply_to": h("Reply-To"), "subject": h("Subject"),
    "date": h("Date"), "message_id": h("Message-ID"), "mime": h("MIME-Version"),
    "corpo": corpo, "anexos": anexos, "defeitos": [str(d) for d in m.defects],
}), ensure_ascii=False))
