"""Expected engine argument vectors of the stack commands (up, down, build),
for the end-to-end tests of those commands.

The project-wide label values (config hash, project directory, compose file
names) belong to project loading; the tests take them from the run itself,
once, so every container of a run must carry the same ones."""
import re

PROJECT = "proj"
LOGGER = "zorvan-compose"
PROBE = ["--version", ""]
HASH_FORMAT = '{{ index .Labels "io.zorvan.compose.config-hash"}}'
HASH_QUERY = ["ps", "--filter", "label=io.zorvan.compose.project=proj", "-a",
              "--format", HASH_FORMAT]
ORPHAN_QUERY = ["ps", "--filter", "label=io.zorvan.compose.project=proj", "-a",
                "--format", "{{ .Names }}"]
VOLUME_LS = ["volume", "ls", "--noheading", "--filter",
             "label=io.zorvan.compose.project=proj", "--format", "{{.Name}}"]
POD_CREATE = ["pod", "create", "--name=pod_proj", "--infra=false", "--share="]
POD_RM = ["pod", "rm", "pod_proj"]
RESET = "\x1b[0m"
COLORS = ["\x1b[1;32m", "\x1b[1;33m", "\x1b[1;34m", "\x1b[1;35m", "\x1b[1;36m"]
OWN_LABELS = ("io.zorvan.compose.config-hash=", "com.docker.compose.project.working_dir=",
              "com.docker.compose.project.config_files=")


def warning(message):
    return "WARNING:%s:%s\n" % (LOGGER, message)


def error(message):
    return "ERROR:%s:%s\n" % (LOGGER, message)


class RunLabels:
    """The project labels of one run, read from its first container creation."""

    def __init__(self, test, calls):
        values = {}
        for call in calls:
            for arg in call:
                for key in OWN_LABELS:
                    if arg.startswith(key):
                        values.setdefault(key, arg[len(key):])
        test.assertEqual(len(OWN_LABELS), len(values), "no container creation in %s" % calls)
        test.assertRegex(values[OWN_LABELS[0]], r"^[0-9a-f]{64}$")
        self.hash, self.workdir, self.files = (values[k] for k in OWN_LABELS)

    def labels(self, service, num=1):
        texts = ["io.zorvan.compose.config-hash=" + self.hash,
                 "io.zorvan.compose.project=proj",
                 "io.zorvan.compose.version=1.2.0",
                 "ZORVAN_SYSTEMD_UNIT=zorvan-compose@proj.service",
                 "com.docker.compose.project=proj",
                 "com.docker.compose.project.working_dir=" + self.workdir,
                 "com.docker.compose.project.config_files=" + self.files,
                 "com.docker.compose.container-number=%d" % num,
                 "com.docker.compose.service=" + service]
        return [word for text in texts for word in ("--label", text)]

    def create(self, cmd, service, image, *, detached=False, requires=(), volumes=(),
               ports=(), command=(), num=1):
        """The "run" or "create" call of a container on the default network,
        in the pod."""
        args = [cmd, "--name=proj_%s_%d" % (service, num)]
        if detached:
            args.append("-d")
        args.append("--pod=pod_proj")
        if requires:
            args.append("--requires=" + ",".join(sorted(requires)))
        args += self.labels(service, num)
        for v in volumes:
            args += ["-v", v]
        args += ["--network=proj_default", "--network-alias=" + service]
        for p in ports:
            args += ["-p", p]
        return args + [image, *command]


def network_setup(name="proj_default"):
    """The calls that find a network missing and create it."""
    return [["network", "exists", name],
            ["network", "create", "--label", "io.zorvan.compose.project=proj",
             "--label", "com.docker.compose.project=proj", name],
            ["network", "exists", name]]


def volume_setup(name):
    """The calls that find a volume missing and create it."""
    return [["volume", "inspect", name],
            ["volume", "create", "--label", "io.zorvan.compose.project=proj",
             "--label", "com.docker.compose.project=proj", name],
            ["volume", "inspect", name]]


def normalized(calls):
    """Calls with the order-free parts put in order: the names of
    --requires."""
    out = []
    for call in calls:
        out.append([re.sub(r"^--requires=(.*)$",
                           lambda m: "--requires=" + ",".join(sorted(m.group(1).split(","))), a)
                    for a in call])
    return out


def prefix(index, service, width):
    """The coloured log prefix of the container at index in start order."""
    return "%s[%s]%s|%s" % (COLORS[index % 5], service, " " * (width - len(service) + 1), RESET)
