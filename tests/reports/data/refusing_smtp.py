# An SMTP server's handler for aiosmtpd that refuses every recipient, with its reason.
class Refuse:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        return "550 5.1.1 <%s>: boite aux lettres inconnue" % address
