"""Expected engine argument vectors of the stack commands (up, down, build),
for the end-to-end tests of those commands.

The label values that belong to project loading (each service's config hash,
the project directory, the compose file names) are taken from the run
itself: the directory and file names once, the hash per service."""
import re

PROJECT = "proj"
LOGGER = "zorvan-compose"
PROBE = ["--version", ""]
LISTING_FORMAT = ('{{.Names}}\t{{ index .Labels "io.zorvan.compose.config-hash"}}\t'
                  '{{ index .Labels "com.docker.compose.service"}}\t'
                  '{{ index .Labels "com.docker.compose.container-number"}}\t{{.State}}')
# The one query up makes to learn the project's containers, their hashes and states.
HASH_QUERY = ["ps", "-a", "--filter", "label=io.zorvan.compose.project=proj",
              "--format", LISTING_FORMAT]
ORPHAN_QUERY = ["ps", "--filter", "label=io.zorvan.compose.project=proj", "-a",
                "--format", "{{ .Names }}"]
VOLUME_LS = ["volume", "ls", "--noheading", "--filter",
             "label=io.zorvan.compose.project=proj", "--format", "{{.Name}}"]
NETWORK_LS = ["network", "ls", "--noheading", "--filter",
              "label=io.zorvan.compose.project=proj", "--format", "{{.Name}}"]
# The end of a whole-stack down: the pod, then the networks the tool created.
TEARDOWN_TAIL = [["pod", "rm", "pod_proj"], NETWORK_LS, ["network", "rm", "proj_default"]]
POD_EXISTS = ["pod", "exists", "pod_proj"]
POD_CREATE = ["pod", "create", "--name=pod_proj", "--infra=false", "--share="]
POD_RM = ["pod", "rm", "pod_proj"]
RESET = "\x1b[0m"
COLORS = ["\x1b[1;32m", "\x1b[1;33m", "\x1b[1;34m", "\x1b[1;35m", "\x1b[1;36m"]
SERVICE_LABEL = "com.docker.compose.service="
OWN_LABELS = ("io.zorvan.compose.config-hash=", "com.docker.compose.project.working_dir=",
              "com.docker.compose.project.config_files=")


def warning(message):
    return "WARNING:%s:%s\n" % (LOGGER, message)


def error(message):
    return "ERROR:%s:%s\n" % (LOGGER, message)


class RunLabels:
    """The project labels of one run, read from its container creations."""

    def __init__(self, test, calls):
        values, self.hashes = {}, {}
        for call in calls:
            service = next((a[len(SERVICE_LABEL):] for a in call if a.startswith(SERVICE_LABEL)), None)
            for arg in call:
                for key in OWN_LABELS:
                    if arg.startswith(key):
                        values.setdefault(key, arg[len(key):])
                if arg.startswith(OWN_LABELS[0]) and service:
                    self.hashes.setdefault(service, arg[len(OWN_LABELS[0]):])
        test.assertEqual(len(OWN_LABELS), len(values), "no container creation in %s" % calls)
        for h in self.hashes.values():
            test.assertRegex(h, r"^[0-9a-f]{64}$")
        self.workdir, self.files = values[OWN_LABELS[1]], values[OWN_LABELS[2]]

    def labels(self, service, num=1):
        texts = ["io.zorvan.compose.config-hash=" + self.hashes[service],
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
