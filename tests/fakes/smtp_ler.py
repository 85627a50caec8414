#!/usr/bin/python3
"""Reads a saved message with Python's email package and prints what the tests check,
as JSON: the decoded headers, the plain-text body and each attachment's name and SHA-256."""
import email
import email.policy
import hashlib
import json
import sys

with open(sys.argv[1], "rb") as f:
    m = email.message_from_binary_file(f, policy=email.policy.default)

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


print(json.dumps({
    "from": h("From"), "to": h("To"), "cc": h("Cc"), "reply_to": h("Reply-To"), "subject": h("Subject"),
    "date": h("Date"), "message_id": h("Message-ID"), "mime": h("MIME-Version"),
    "corpo": corpo, "anexos": anexos, "defeitos": [str(d) for d in m.defects],
}, ensure_ascii=False))
