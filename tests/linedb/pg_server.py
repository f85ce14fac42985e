"""A real PostgreSQL 15 server for the line database's tests, started in a temporary folder.

Debian's initdb and pg_ctl (/usr/lib/postgresql/15/bin), run as user nobody when the tests run as
root (PostgreSQL refuses to run as root; CI does), listening on 127.0.0.1 with TLS only, its
certificate from a CA the fixture makes with the openssl command. The admin reaches it through a
Unix socket in the folder (trust); stations log in over TLS with scram-sha-256 passwords kept in a
password file (PGPASSFILE), as a line keeps them.
"""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

PG_BIN = "/usr/lib/postgresql/15/bin"
STEP_TIMEOUT = 60


def available():
    return os.path.exists(os.path.join(PG_BIN, "initdb")) and shutil.which("openssl") and shutil.which("psql")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_ca(folder, name):
    """A CA (name.crt, name.key) and a server certificate it signs for 127.0.0.1 and localhost."""
    key, crt = os.path.join(folder, name + ".key"), os.path.join(folder, name + ".crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=" + name + " test CA", "-keyout", key, "-out", crt], check=True, capture_output=True)
    server_key = os.path.join(folder, name + "-server.key")
    server_csr = os.path.join(folder, name + "-server.csr")
    server_crt = os.path.join(folder, name + "-server.crt")
    ext = os.path.join(folder, name + "-server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                    server_key, "-out", server_csr], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", server_csr, "-CA", crt, "-CAkey", key, "-CAcreateserial",
                    "-days", "2", "-extfile", ext, "-out", server_crt], check=True, capture_output=True)
    return crt, server_crt, server_key


class PgServer:
    """The server: start(), the admin's and a station's connection strings, stop/continue/restart."""

    def __init__(self, cert_ca="ca"):
        self.root = os.geteuid() == 0
        self.folder = tempfile.mkdtemp(prefix="tarnwick-pg-")
        os.chmod(self.folder, 0o755)
        self.data = os.path.join(self.folder, "data")
        self.port = free_port()
        self.ca, crt, key = make_ca(self.folder, "ca")
        self.other_ca, other_crt, other_key = make_ca(self.folder, "other")
        use_crt, use_key = (crt, key) if cert_ca == "ca" else (other_crt, other_key)
        self.server_crt = os.path.join(self.folder, "server.crt")
        self.server_key = os.path.join(self.folder, "server.key")
        shutil.copy(use_crt, self.server_crt)
        shutil.copy(use_key, self.server_key)
        os.chmod(self.server_key, 0o600)
        self.pgpass = os.path.join(self.folder, "pgpass")
        with open(self.pgpass, "w"):
            pass
        os.chmod(self.pgpass, 0o600)
        if self.root:
            for path in (self.folder, self.server_crt, self.server_key):
                os.chown(path, 65534, 65534)
        self._as_server([os.path.join(PG_BIN, "initdb"), "-D", self.data, "-U", "admin", "--auth-local=trust",
                         "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C"])
        with open(os.path.join(self.data, "pg_hba.conf"), "w") as f:
            f.write("local all all trust\nhostssl all all 127.0.0.1/32 scram-sha-256\n")
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            f.write("listen_addresses = '127.0.0.1'\nport = %d\nunix_socket_directories = '%s'\n"
                    "ssl = on\nssl_cert_file = '%s'\nssl_key_file = '%s'\nmax_connections = 200\n"
                    "fsync = off\nlog_min_messages = warning\n" % (self.port, self.folder, self.server_crt,
                                                                  self.server_key))
        self.start()

    def _as_server(self, args, **kwargs):
        if self.root:
            args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + args
        return subprocess.run(args, check=True, capture_output=True, timeout=STEP_TIMEOUT, **kwargs)

    def halt(self):
        """Stopped, its files kept: a station's connections are refused until start()."""
        self._as_server([os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-m", "fast", "-w", "-t",
                         str(STEP_TIMEOUT), "stop"])

    def start(self):
        self._as_server([os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-l", os.path.join(self.folder, "log"),
                         "-w", "-t", str(STEP_TIMEOUT), "start"])

    def restart(self):
        self._as_server([os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-l", os.path.join(self.folder, "log"),
                         "-m", "fast", "-w", "-t", str(STEP_TIMEOUT), "restart"])

    def _pids(self):
        with open(os.path.join(self.data, "postmaster.pid")) as f:
            master = int(f.readline())
        children = subprocess.run(["pgrep", "-P", str(master)], capture_output=True, text=True).stdout.split()
        return [master] + [int(p) for p in children]

    def freeze(self):
        """SIGSTOP to the server and every backend: it holds its sockets and answers nothing."""
        self.frozen = self._pids()
        for pid in self.frozen:
            os.kill(pid, signal.SIGSTOP)

    def thaw(self):
        for pid in self.frozen:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass

    def stop(self):
        try:
            self.thaw() if hasattr(self, "frozen") else None
            self._as_server([os.path.join(PG_BIN, "pg_ctl"), "-D", self.data, "-m", "immediate", "-w", "stop"])
        except subprocess.CalledProcessError:
            pass
        shutil.rmtree(self.folder, ignore_errors=True)

    def admin(self):
        return "host=%s port=%d user=admin dbname=postgres" % (self.folder, self.port)

    def station(self, role, extra="", dbname="postgres"):
        return ("host=127.0.0.1 port=%d user=%s dbname=%s sslmode=verify-full sslrootcert=%s%s"
                % (self.port, role, dbname, self.ca, extra))

    def psql(self, conninfo, sql, env=None, check=True):
        """psql's answer (unaligned, tuples only); with check, a refusal fails the caller."""
        result = subprocess.run(["psql", "-X", "-v", "ON_ERROR_STOP=1", "-At", "-d", conninfo, "-c", sql],
                                capture_output=True, text=True, timeout=STEP_TIMEOUT, env=env or self.env())
        if check and result.returncode != 0:
            raise AssertionError("psql %r: %s" % (sql, result.stderr))
        return result

    def env(self):
        env = dict(os.environ)
        env["PGPASSFILE"] = self.pgpass
        env.pop("PGPASSWORD", None)
        # A station's default outbox is in the state directory: the test's own, never the home of
        # whoever runs it, where the stations of another build's tests would hold it too.
        env["XDG_STATE_HOME"] = os.path.join(self.folder, "state")
        env.pop("STATE_DIRECTORY", None)
        return env

    def add_station_role(self, role, password, group="tarnwick_station"):
        """A login role of the stations' group (or another), its password in the password file only,
        for every database of the server."""
        self.psql(self.admin(), "CREATE ROLE %s LOGIN PASSWORD '%s' IN ROLE %s" % (role, password, group))
        with open(self.pgpass, "a") as f:
            f.write("127.0.0.1:%d:*:%s:%s\n" % (self.port, role, password))


def run_tests(body):
    """The test file's main: skipped (77) without the server's programs, else body(server) on one
    server started for the whole file and stopped afterwards, whatever happens; body's exit status."""
    if not available():
        print("PostgreSQL 15 (postgresql), openssl or psql not installed: skipped")
        return 77
    server = PgServer()
    try:
        return body(server)
    finally:
        server.stop()


class Checks:
    """Named checks: each printed as it is made; failed() says how many failed."""

    def __init__(self):
        self.failures = []

    def __call__(self, what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what)
            if detail:
                print("     " + str(detail).replace("\n", "\n     "))
        return ok

    def exit_status(self):
        print("%d failed" % len(self.failures) if self.failures else "all passed")
        return 1 if self.failures else 0
