"""SMTP server for the mail tests, on 127.0.0.1 only.

Every accepted message is written to <out>/msg-<n>.json (written whole, then renamed) with the
envelope, the login used (if any), the decoded headers and the decoded body. Recipients whose
local part is "refused" get a 550 reply to RCPT. With --user and --password, AUTH is offered
(without TLS) and checked; --auth-required refuses mail from a client that did not log in.

Prints "PORT <n>" on its standard output once it listens, then serves until it is killed.
"""

import argparse
import asyncio
import email
import email.policy
import json
import os

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@", 1)[0] == "refused":
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_payload(decode=True)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth": session.auth_data if isinstance(session.auth_data, dict) else None,
            "header_names": [k for k in msg.keys()],
            "subject": str(msg["subject"]) if msg["subject"] is not None else None,
            "from": str(msg["from"]) if msg["from"] is not None else None,
            "to": str(msg["to"]) if msg["to"] is not None else None,
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "cte": str(msg["content-transfer-encoding"]),
            "body": body.decode("utf-8") if body is not None else None,
            "max_line": max((len(l) for l in raw.split(b"\r\n")), default=0),
        }
        self.count += 1
        final = os.path.join(self.out, "msg-%d.json" % self.count)
        with open(final + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.replace(final + ".tmp", final)
        return "250 Message accepted"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8", "replace")
        given = auth_data.password.decode("utf-8", "replace")
        if login != user or given != password:
            return AuthResult(success=False, handled=False)
        return AuthResult(
            success=True,
            auth_data={"mechanism": mechanism, "login": login, "password": given},
        )

    return authenticate


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--auth-required", action="store_true")
    a = p.parse_args()

    handler = Handler(a.out)
    kwargs = {}
    if a.user is not None:
        kwargs = dict(
            authenticator=make_authenticator(a.user, a.password or ""),
            auth_require_tls=False,
            auth_required=a.auth_required,
        )

    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="wexlo-test", **kwargs),
        host="127.0.0.1",
        port=a.port,
        reuse_address=True,
    )
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
