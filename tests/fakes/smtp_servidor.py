#!/usr/bin/python3
"""A real SMTP server for the tests (aiosmtpd) on 127.0.0.1: implicit TLS ("ssl") or
STARTTLS required ("starttls"), AUTH with one user and password over TLS only, limited to
the mechanisms given. Each message is saved as received (NNN.eml, and NNN.json with the
envelope). The port is written to a file once the server listens; SIGTERM stops it, and so
does the end of the test program that started it. While a file "segurar" exists in the folder,
each message is held once its data arrived, before the answer: "segurado.N" tells the test that
the N-th one is held, and SIGUSR1 lets every message held so far go on. Neither its start nor its life has a set
time: a busy machine only makes it slower."""
import argparse
import asyncio
import json
import os
import signal
import socket
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Guarda:
    def __init__(self, pasta):
        self.pasta = pasta
        self.n = 0
        self.trava = threading.Lock()
        self.retidas = threading.Condition()
        self.segurados = 0
        self.soltos = 0

    def soltar(self, todos=False):
        with self.retidas:
            self.soltos = float("inf") if todos else self.segurados
            self.retidas.notify_all()

    async def segura(self):
        with self.retidas:
            self.segurados += 1
            vez = self.segurados
        marca = os.path.join(self.pasta, "segurado.%d" % vez)
        open(marca + ".tmp", "w").close()
        os.rename(marca + ".tmp", marca)

        def espera():
            with self.retidas:
                self.retidas.wait_for(lambda: self.soltos >= vez)

        await asyncio.get_running_loop().run_in_executor(None, espera)

    async def handle_DATA(self, server, session, envelope):
        if os.path.exists(os.path.join(self.pasta, "segurar")):
            await self.segura()
        with self.trava:
            self.n += 1
            base = os.path.join(self.pasta, "%03d" % self.n)
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump({"de": envelope.mail_from, "para": envelope.rcpt_tos}, f)
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 Mensagem recebida"


def autenticador(usuario, senha):
    def autentica(server, session, envelope, mechanism, dados):
        if isinstance(dados, LoginPassword) and dados.login == usuario.encode() and dados.password == senha.encode():
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    return autentica


def porta_livre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pasta", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--chave", required=True)
    p.add_argument("--modo", choices=["ssl", "starttls", "sem-tls"], required=True)
    p.add_argument("--usuario", required=True)
    p.add_argument("--senha", required=True)
    p.add_argument("--mecanismos", default="PLAIN,LOGIN")
    p.add_argument("--arquivo-porta", required=True)
    a = p.parse_args()

    contexto = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    contexto.load_cert_chain(a.cert, a.chave)
    todos = {"PLAIN", "LOGIN"}
    excluidos = sorted(todos - set(a.mecanismos.split(",")))
    parametros = dict(
        authenticator=autenticador(a.usuario, a.senha),
        auth_required=True,
        # With implicit TLS the whole session is encrypted, but aiosmtpd 1.4 only counts
        # STARTTLS as TLS and would not offer AUTH at all.
        auth_require_tls=a.modo == "starttls",
        auth_exclude_mechanism=excluidos,
        # Room for a 25 MB attachment in Base64 (the default stops at 32 MiB).
        data_size_limit=64 * 1024 * 1024,
    )
    if a.modo == "starttls":
        parametros.update(tls_context=contexto, require_starttls=True)
    porta = porta_livre()
    pai = os.getppid()
    guarda = Guarda(a.pasta)
    controlador = Controller(
        guarda,
        hostname="127.0.0.1",
        port=porta,
        ssl_context=contexto if a.modo == "ssl" else None,
        server_hostname="localhost",
        # Start-up is told by the server itself (its first connection): however long it takes.
        ready_timeout=600,
        **parametros,
    )
    # Before the first message can arrive, so that no SIGUSR1 finds the default handler.
    signal.signal(signal.SIGUSR1, lambda *_: guarda.soltar())
    controlador.start()
    with open(a.arquivo_porta + ".tmp", "w") as f:
        f.write(str(porta))
    os.rename(a.arquivo_porta + ".tmp", a.arquivo_porta)
    fim = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: fim.set())
    signal.signal(signal.SIGINT, lambda *_: fim.set())
    # Until told, or until the test program is gone (killed, crashed) and can tell no more.
    while not fim.wait(1):
        if os.getppid() != pai:
            break
    guarda.soltar(todos=True)
    controlador.stop()


if __name__ == "__main__":
    main()
