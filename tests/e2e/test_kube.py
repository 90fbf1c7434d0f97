"""`kube`: the planned project as Kubernetes manifests, run where no engine is
installed. Whole projects from tests/kube/fixtures and examples/demo, the
output file, the selection and options, and the errors that write nothing."""
import os
import shutil
import stat
import subprocess

from harness import EngineTestCase, REPO_ROOT, TOOL

FIXTURES = os.path.join(REPO_ROOT, "tests", "kube", "fixtures")
# The search path without the engine simulator: `kube` must not need an engine.
NO_ENGINE = {"PATH": "/usr/bin:/bin"}
W = "WARNING:zorvan-compose:"


def documents(text):
    return text.split("---\n") if text else []


def kind_and_name(doc):
    kind = next(l[6:] for l in doc.splitlines() if l.startswith("kind: "))
    name = next(l[8:] for l in doc.splitlines() if l.startswith("  name: "))
    return kind, name


def find(docs, kind, name):
    for d in docs:
        if kind_and_name(d) == (kind, name):
            return d
    raise AssertionError("no %s %s in the output" % (kind, name))


def labels(name, project, indent):
    pad = " " * indent
    return ("%sapp.kubernetes.io/managed-by: zorvan-compose\n"
            "%sapp.kubernetes.io/name: %s\n"
            "%sapp.kubernetes.io/part-of: %s\n" % (pad, pad, name, pad, project))


class KubeTestCase(EngineTestCase):
    def use_fixture(self, path):
        shutil.rmtree(self.project_dir)
        shutil.copytree(path, self.project_dir)

    def kube(self, *args, **kw):
        r = self.run_tool("kube", *args, env=NO_ENGINE, **kw)
        self.assertEqual([], r.calls)
        return r


class WebAppTest(KubeTestCase):
    """A web app with a database, a named volume, a secret and a published port."""

    def setUp(self):
        super().setUp()
        self.use_fixture(os.path.join(FIXTURES, "webapp"))

    def test_writes_each_kind_in_order_and_warns_once_per_lost_key(self):
        r = self.kube()
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual([("Secret", "shop-db-password"),
                          ("PersistentVolumeClaim", "shop-dbdata"),
                          ("Deployment", "db"), ("Deployment", "web"),
                          ("Service", "db"), ("Service", "web"), ("Service", "web-published")],
                         [kind_and_name(d) for d in documents(r.stdout)])
        self.assertEqual(
            W + 'service "web": "depends_on" conditions have no Kubernetes counterpart (pods '
            "restart until what they need answers); not waited for: db (service_healthy)\n"
            + W + 'service "web": environment variable "DEBUG" has no value and is left out\n',
            r.stderr)

    def test_web_deployment_and_its_services(self):
        docs = documents(self.kube().stdout)
        self.assertEqual(
            "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  labels:\n"
            + labels("web", "shop", 4) +
            "  name: web\n"
            "spec:\n"
            "  replicas: 2\n"
            "  selector:\n"
            "    matchLabels:\n"
            "      app.kubernetes.io/name: web\n"
            "      app.kubernetes.io/part-of: shop\n"
            "  template:\n"
            "    metadata:\n"
            "      annotations:\n"
            "        canary: 'true'\n"
            "        tier: frontend\n"
            "      labels:\n"
            + labels("web", "shop", 8) +
            "    spec:\n"
            "      containers:\n"
            "      - env:\n"
            "        - name: DB_HOST\n"
            "          value: db\n"
            "        - name: FEATURE_X\n"
            "          value: 'true'\n"
            "        image: registry.example/shop/web:1.4\n"
            "        name: web\n"
            "        ports:\n"
            "        - containerPort: 80\n"
            "          protocol: TCP\n"
            "        readinessProbe:\n"
            "          exec:\n"
            "            command:\n"
            "            - curl\n"
            "            - -f\n"
            "            - http://localhost/health\n"
            "          failureThreshold: 5\n"
            "          initialDelaySeconds: 90\n"
            "          periodSeconds: 10\n"
            "          timeoutSeconds: 2\n"
            "        resources:\n"
            "          limits:\n"
            "            cpu: 500m\n"
            "            memory: 512Mi\n"
            "          requests:\n"
            "            memory: 128Mi\n",
            find(docs, "Deployment", "web"))
        self.assertEqual(
            "apiVersion: v1\nkind: Service\nmetadata:\n  labels:\n"
            + labels("web", "shop", 4) +
            "  name: web\n"
            "spec:\n"
            "  ports:\n"
            "  - name: tcp-80\n"
            "    port: 80\n"
            "    protocol: TCP\n"
            "    targetPort: 80\n"
            "  selector:\n"
            "    app.kubernetes.io/name: web\n"
            "    app.kubernetes.io/part-of: shop\n"
            "  type: ClusterIP\n",
            find(docs, "Service", "web"))
        self.assertEqual(
            "apiVersion: v1\nkind: Service\nmetadata:\n  labels:\n"
            + labels("web", "shop", 4) +
            "  name: web-published\n"
            "spec:\n"
            "  ports:\n"
            "  - name: tcp-8080\n"
            "    port: 8080\n"
            "    protocol: TCP\n"
            "    targetPort: 80\n"
            "  selector:\n"
            "    app.kubernetes.io/name: web\n"
            "    app.kubernetes.io/part-of: shop\n"
            "  type: ClusterIP\n",
            find(docs, "Service", "web-published"))

    def test_database_keeps_its_claim_and_mounts_its_secret_file(self):
        docs = documents(self.kube().stdout)
        self.assertEqual(
            "apiVersion: v1\nkind: PersistentVolumeClaim\nmetadata:\n  labels:\n"
            + labels("dbdata", "shop", 4) +
            "  name: shop-dbdata\n"
            "spec:\n"
            "  accessModes:\n"
            "  - ReadWriteOnce\n"
            "  resources:\n"
            "    requests:\n"
            "      storage: 5Gi\n",
            find(docs, "PersistentVolumeClaim", "shop-dbdata"))
        self.assertEqual(
            "apiVersion: v1\n"
            "data:\n"
            "  db_password: czNjcjN0LVBXCg==\n"
            "kind: Secret\nmetadata:\n  labels:\n"
            + labels("db_password", "shop", 4) +
            "  name: shop-db-password\n"
            "type: Opaque\n",
            find(docs, "Secret", "shop-db-password"))
        db = find(docs, "Deployment", "db")
        self.assertIn(
            "        volumeMounts:\n"
            "        - mountPath: /var/lib/postgresql/data\n"
            "          name: dbdata\n"
            "        - mountPath: /run/secrets/db_password\n"
            "          name: secret-db-password\n"
            "          readOnly: true\n"
            "          subPath: db_password\n"
            "      volumes:\n"
            "      - name: dbdata\n"
            "        persistentVolumeClaim:\n"
            "          claimName: shop-dbdata\n"
            "      - name: secret-db-password\n"
            "        secret:\n"
            "          defaultMode: 256\n"
            "          optional: false\n"
            "          secretName: shop-db-password\n", db)
        self.assertIn("        securityContext:\n"
                      "          runAsGroup: 999\n"
                      "          runAsUser: 999\n", db)
        # A port only exposed gets a Service too, port = targetPort.
        self.assertIn("  - name: tcp-5432\n    port: 5432\n    protocol: TCP\n"
                      "    targetPort: 5432\n", find(docs, "Service", "db"))

    def test_secret_contents_appear_in_the_secret_alone(self):
        out = self.kube().stdout
        first = self.kube("-o", "stack.yaml")
        self.assertNotIn("s3cr3t", out + first.stdout + first.stderr)
        with open(os.path.join(self.project_dir, "stack.yaml")) as f:
            self.assertNotIn("s3cr3t", f.read())
        holders = [kind_and_name(d) for d in documents(out) if "czNjcjN0LVBXCg==" in d]
        self.assertEqual([("Secret", "shop-db-password")], holders)

    def test_same_project_same_bytes_on_stdout_and_in_the_file(self):
        a = self.kube()
        b = self.kube("-o", "stack.yaml")
        self.assertEqual((0, ""), (b.status, b.stdout))
        with open(os.path.join(self.project_dir, "stack.yaml")) as f:
            self.assertEqual(a.stdout, f.read())
        self.assertEqual(a.stdout, self.kube().stdout)


class JobsTest(KubeTestCase):
    """Only what another service waits for to complete is a Job; a service
    that says not to restart is still a server."""

    def setUp(self):
        super().setUp()
        self.use_fixture(os.path.join(FIXTURES, "migration"))

    def test_awaited_services_are_jobs_and_the_rest_deployments(self):
        r = self.kube()
        self.assertEqual(0, r.status, r.stderr)
        docs = documents(r.stdout)
        self.assertEqual([("Deployment", "api"), ("Deployment", "cleanup"), ("Deployment", "db"),
                          ("Job", "migrate"), ("Job", "seed"), ("Service", "api"),
                          ("Service", "api-published"), ("Service", "db")],
                         [kind_and_name(d) for d in docs])
        self.assertEqual(
            "apiVersion: batch/v1\nkind: Job\nmetadata:\n  labels:\n"
            + labels("migrate", "shop", 4) +
            "  name: migrate\n"
            "spec:\n"
            "  template:\n"
            "    metadata:\n"
            "      labels:\n"
            + labels("migrate", "shop", 8) +
            "    spec:\n"
            "      containers:\n"
            "      - args:\n"
            "        - ./migrate\n"
            "        - up\n"
            "        - '--to'\n"
            "        - latest\n"
            "        image: registry.example/shop/migrate:1.4\n"
            "        name: migrate\n"
            "      restartPolicy: Never\n",
            find(docs, "Job", "migrate"))
        self.assertIn("spec:\n  backoffLimit: 3\n", find(docs, "Job", "seed"))
        self.assertIn("      restartPolicy: OnFailure\n", find(docs, "Job", "seed"))
        cleanup = find(docs, "Deployment", "cleanup")
        self.assertIn("spec:\n  replicas: 3\n", cleanup)
        self.assertNotIn("restartPolicy", cleanup)
        self.assertEqual(
            W + 'service "cleanup": "restart: no" has no counterpart in a Deployment, which '
            "restarts its pods whenever they end; only a service that another waits for with "
            "service_completed_successfully becomes a Job\n"
            + W + 'service "api": "depends_on" conditions have no Kubernetes counterpart (pods '
            "restart until what they need answers); not waited for: migrate "
            "(service_completed_successfully), seed (service_completed_successfully)\n",
            r.stderr)

    def test_selection_takes_the_named_services_and_their_dependencies(self):
        r = self.kube("api")
        self.assertEqual([("Deployment", "api"), ("Deployment", "db"), ("Job", "migrate"),
                          ("Job", "seed"), ("Service", "api"), ("Service", "api-published"),
                          ("Service", "db")],
                         [kind_and_name(d) for d in documents(r.stdout)])
        r = self.kube("api", "nosuch")
        self.assertEqual((1, "", "WARNING:zorvan-compose:missing services [nosuch]\n"),
                         (r.status, r.stdout, r.stderr))


class GpuTest(KubeTestCase):
    def test_gpu_reservation_becomes_a_resource_limit(self):
        self.use_fixture(os.path.join(FIXTURES, "gpu"))
        r = self.kube()
        self.assertEqual(0, r.status, r.stderr)
        job = find(documents(r.stdout), "Job", "trainer")
        self.assertIn(
            "        resources:\n"
            "          limits:\n"
            "            cpu: '4'\n"
            "            memory: 16Gi\n"
            "            nvidia.com/gpu: 1\n"
            "          requests:\n"
            "            cpu: '2'\n"
            "            memory: 8Gi\n", job)
        self.assertIn("      - emptyDir:\n"
                      "          medium: Memory\n"
                      "          sizeLimit: 1Gi\n"
                      "        name: tmpfs\n", job)
        self.assertIn("      restartPolicy: OnFailure\n", job)
        self.assertEqual(W + 'service "trainer": "shm_size" has no Kubernetes counterpart and is '
                         "left out\n"
                         + W + 'service "report": "depends_on" conditions have no Kubernetes '
                         "counterpart (pods restart until what they need answers); not waited "
                         "for: trainer (service_completed_successfully)\n", r.stderr)


class DemoTest(KubeTestCase):
    def test_demo_project(self):
        self.use_fixture(os.path.join(REPO_ROOT, "examples", "demo"))
        r = self.kube()
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual([("PersistentVolumeClaim", "proj-dbdata"), ("Deployment", "api"),
                          ("Deployment", "db"), ("Deployment", "web"), ("Service", "web"),
                          ("Service", "web-published")],
                         [kind_and_name(d) for d in documents(r.stdout)])
        unreachable = (" reaches it by name, but it has neither ports nor expose, so it gets no "
                       "Kubernetes Service and its name does not resolve on a cluster: add "
                       '"expose" with the port it listens on\n')
        self.assertEqual(
            W + '"networks" has no Kubernetes counterpart: all services share the namespace\'s '
            "network and reach each other by service name, not by network aliases; left out\n"
            + W + 'service "db": service "api"' + unreachable
            + W + 'service "api": service "web"' + unreachable, r.stderr)


class OptionsTest(KubeTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose("services:\n"
                           "  web: {image: nginx, ports: ['80'], volumes: ['data:/d']}\n"
                           "  side: {image: busybox, profiles: [debug]}\n"
                           "volumes:\n  data: {}\n")

    def test_namespace_service_type_and_volume_size(self):
        r = self.kube("--namespace", "shop", "--service-type", "NodePort", "--volume-size", "20g")
        self.assertEqual(0, r.status, r.stderr)
        docs = documents(r.stdout)
        self.assertEqual(4, len(docs))
        for d in docs:
            self.assertIn("\n  namespace: shop\n", d)
        self.assertIn("  type: ClusterIP\n", find(docs, "Service", "web"))
        self.assertIn("  type: NodePort\n", find(docs, "Service", "web-published"))
        self.assertIn("      storage: 20Gi\n", find(docs, "PersistentVolumeClaim", "proj-data"))

    def test_profiles_apply_as_for_up(self):
        names = lambda r: [kind_and_name(d) for d in documents(r.stdout)]
        self.assertNotIn(("Deployment", "side"), names(self.kube()))
        self.assertIn(("Deployment", "side"), names(self.run_tool("--profile", "debug", "kube",
                                                                  env=NO_ENGINE)))

    def test_bad_option_values(self):
        r = self.kube("--service-type", "External")
        self.assertEqual((2, ""), (r.status, r.stdout))
        self.assertIn("invalid choice: 'External'", r.stderr)
        cases = [(("--namespace", "Shop_1"),
                  '--namespace "Shop_1" is not a DNS label (lower-case letters, digits and "-", '
                  "at most 63)\n"),
                 (("--volume-size", "lots"), '--volume-size "lots" is not a size\n')]
        for args, message in cases:
            r = self.kube(*args)
            self.assertEqual((1, "", message), (r.status, r.stdout, r.stderr), args)

    def test_help_lists_the_options(self):
        r = self.kube("-h")
        self.assertEqual(0, r.status)
        self.assertIn("[-o PATH] [--namespace NS]", r.stdout)
        self.assertIn("Write the stack as Kubernetes manifests", self.run_tool("-h").stdout)


class OutputFileTest(KubeTestCase):
    def setUp(self):
        super().setUp()
        self.write_compose("services:\n  web: {image: nginx}\n")
        self.out = os.path.join(self.project_dir, "out", "stack.yaml")
        os.makedirs(os.path.dirname(self.out))

    def test_file_is_replaced_whole_and_private(self):
        with open(self.out, "w") as f:
            f.write("old\n")
        r = self.kube("-o", self.out)
        self.assertEqual((0, "", ""), (r.status, r.stdout, r.stderr))
        with open(self.out) as f:
            self.assertTrue(f.read().startswith("apiVersion: apps/v1\nkind: Deployment\n"))
        self.assertEqual(0o600, stat.S_IMODE(os.stat(self.out).st_mode))
        self.assertEqual(["stack.yaml"], os.listdir(os.path.dirname(self.out)))

    def test_failure_writes_nothing(self):
        with open(self.out, "w") as f:
            f.write("old\n")
        self.write_compose("services:\n  web: {image: nginx}\n  worker: {command: run}\n")
        r = self.kube("-o", self.out)
        self.assertEqual((1, "", 'service "worker": cannot be expressed in Kubernetes: it has '
                          "neither image nor build\n"), (r.status, r.stdout, r.stderr))
        with open(self.out) as f:
            self.assertEqual("old\n", f.read())
        self.assertEqual(["stack.yaml"], os.listdir(os.path.dirname(self.out)))

    def test_missing_directory_is_reported(self):
        r = self.kube("-o", "nodir/stack.yaml")
        self.assertEqual((1, "", "cannot write nodir/stack.yaml: No such file or directory\n"),
                         (r.status, r.stdout, r.stderr))

    def kube_with_fds(self, path, pass_fds):
        """kube -o PATH with `pass_fds` open in the tool, as a shell's >(...) leaves them."""
        proc = subprocess.Popen([TOOL, "kube", "-o", path], cwd=self.project_dir,
                                env=self._env(NO_ENGINE), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                pass_fds=pass_fds, start_new_session=True)
        self._sessions.append(proc.pid)
        return proc

    def devices(self):
        """A null and a full device that a fault of the tool cannot destroy.

        As root, a tool that replaced its target would turn the machine's own
        /dev/null into a regular file, so root gets nodes of its own in the
        test's folder; any other user cannot replace an entry of /dev.
        """
        if os.geteuid() != 0:
            return "/dev/null", "/dev/full"
        null, full = (os.path.join(self.project_dir, "out", n) for n in ("null", "full"))
        os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
        return null, full

    def test_targets_that_are_not_regular_files_are_written_as_they_are(self):
        # Replacing any of them with a regular file would destroy a device node
        # or lose the text the reader waits for.
        null, full = self.devices()
        r = self.kube("-o", null)
        self.assertEqual((0, "", ""), (r.status, r.stdout, r.stderr))
        # What /dev/stdout is: a link to the tool's own standard output.
        stdout = os.path.join(self.project_dir, "out", "stdout")
        os.symlink("/proc/self/fd/1", stdout)
        r = self.kube("-o", stdout)
        self.assertEqual(0, r.status, r.stderr)
        self.assertTrue(r.stdout.startswith("apiVersion: apps/v1\nkind: Deployment\n"), r.stdout)
        self.assertTrue(os.path.islink(stdout))
        for path in (null, full):
            self.assertTrue(stat.S_ISCHR(os.lstat(path).st_mode), path)

    def test_full_device_fails_with_a_message(self):
        null, full = self.devices()
        r = self.kube("-o", full)
        self.assertEqual((1, "", "cannot write %s: No space left on device\n" % full),
                         (r.status, r.stdout, r.stderr))
        self.assertTrue(stat.S_ISCHR(os.lstat(full).st_mode))
        if os.geteuid() == 0:
            self.assertEqual(["full", "null"], sorted(os.listdir(os.path.dirname(full))))

    def test_fifo_and_process_substitution_get_the_text(self):
        fifo = os.path.join(self.project_dir, "out", "fifo")
        os.mkfifo(fifo)
        # The reader is open before the tool starts, so its open does not wait.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        os.set_blocking(reader, True)
        proc = self.kube_with_fds(fifo, ())
        out, err = proc.communicate(timeout=60)
        with os.fdopen(reader, "rb") as f:
            text = f.read().decode()
        self.assertEqual((0, b"", b""), (proc.returncode, out, err))
        self.assertTrue(text.startswith("apiVersion: apps/v1\n"), text)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

        read_end, write_end = os.pipe()
        proc = self.kube_with_fds("/dev/fd/%d" % write_end, (write_end,))
        os.close(write_end)
        with os.fdopen(read_end, "rb") as f:
            text = f.read().decode()
        out, err = proc.communicate(timeout=60)
        self.assertEqual((0, b"", b""), (proc.returncode, out, err))
        self.assertTrue(text.startswith("apiVersion: apps/v1\n"), text)

    def test_a_named_link_is_written_through(self):
        target = os.path.join(self.project_dir, "out", "real.yaml")
        with open(target, "w") as f:
            f.write("old text that is longer than nothing\n" * 100)
        os.symlink("real.yaml", self.out)
        r = self.kube("-o", self.out)
        self.assertEqual((0, "", ""), (r.status, r.stdout, r.stderr))
        self.assertTrue(os.path.islink(self.out))
        with open(target) as f:
            self.assertTrue(f.read().startswith("apiVersion: apps/v1\nkind: Deployment\n"))


class OutputDirectoryTest(KubeTestCase):
    """`-o DIR/`: one file per object and the kustomization that lists them."""

    def setUp(self):
        super().setUp()
        self.use_fixture(os.path.join(FIXTURES, "webapp"))
        first = self.kube()
        self.stream, self.warnings = first.stdout, first.stderr

    def read(self, path):
        with open(path) as f:
            return f.read()

    def check_directory(self, out):
        docs = documents(self.stream)
        names = ["%s-%s.yaml" % (kind.lower(), name) for kind, name in map(kind_and_name, docs)]
        self.assertEqual(sorted(names + ["kustomization.yaml"]), sorted(os.listdir(out)))
        self.assertEqual("apiVersion: kustomize.config.k8s.io/v1beta1\nkind: Kustomization\n"
                         "resources:\n" + "".join("- %s\n" % n for n in names),
                         self.read(os.path.join(out, "kustomization.yaml")))
        # The same documents, in the same order, as the single stream.
        self.assertEqual(docs, [self.read(os.path.join(out, n)) for n in names])
        for name in os.listdir(out):
            self.assertEqual(0o600, stat.S_IMODE(os.stat(os.path.join(out, name)).st_mode))

    def test_trailing_slash_or_existing_directory(self):
        for path, existing in (("k8s/", False), ("deep/er/k8s/", False), ("made", True)):
            with self.subTest(path=path):
                if existing:
                    os.mkdir(os.path.join(self.project_dir, path))
                r = self.kube("-o", path)
                self.assertEqual((0, "", self.warnings), (r.status, r.stdout, r.stderr))
                self.check_directory(os.path.join(self.project_dir, path))

    def test_rewrite_replaces_files_and_leaves_links_of_others_alone(self):
        out = os.path.join(self.project_dir, "k8s")
        os.mkdir(out)
        victim = os.path.join(self.project_dir, "victim")
        with open(victim, "w") as f:
            f.write("keep\n")
        # A link planted at an object's name is replaced, never written through.
        os.symlink(victim, os.path.join(out, "kustomization.yaml"))
        with open(os.path.join(out, "service-web.yaml"), "w") as f:
            f.write("old\n")
        r = self.kube("-o", "k8s/")
        self.assertEqual((0, "", self.warnings), (r.status, r.stdout, r.stderr))
        self.assertEqual("keep\n", self.read(victim))
        self.assertFalse(os.path.islink(os.path.join(out, "kustomization.yaml")))
        self.check_directory(out)

    def test_errors_write_nothing(self):
        with open(os.path.join(self.project_dir, "afile"), "w") as f:
            f.write("x\n")
        r = self.kube("-o", "afile/")
        self.assertEqual((1, "", self.warnings + "cannot create directory afile: Not a directory\n"),
                         (r.status, r.stdout, r.stderr))
        self.write_compose("services:\n  web: {image: nginx}\n  worker: {command: run}\n")
        r = self.kube("-o", "k8s/")
        self.assertEqual(1, r.status)
        self.assertFalse(os.path.exists(os.path.join(self.project_dir, "k8s")))


class InexpressibleTest(KubeTestCase):
    def test_errors_name_the_service_and_write_nothing(self):
        cases = [
            ("  web: {command: serve}\n",
             'service "web": cannot be expressed in Kubernetes: it has neither image nor build'),
            ("  web_app: {image: a}\n  web.app: {image: b}\n",
             'services "web_app" and "web.app" collide as the Kubernetes name "web-app"'),
            ("  web-: {image: a}\n",
             'service "web-": "web-" cannot be a Kubernetes name (at most 63 letters, digits, '
             '"-", "_" or ".", starting and ending with a letter or digit)'),
            ("  1web: {image: a, ports: ['80']}\n",
             'service "1web": has ports, and the Kubernetes Service "1web" would need a '
             "name that starts with a letter"),
            ("  web: {image: a, platform: 'linux/$(id)'}\n",
             'service "web": platform "linux/$(id)" is not os[/arch[/variant]]'),
            ("  web: {image: a, ports: ['80:http']}\n", 'service "web": "80:http" is not a port'),
            ("  web: {image: a, mem_limit: 12x}\n", 'service "web": mem_limit "12x" is not a size'),
            ("  web: {image: a, restart: sometimes}\n",
             'service "web": restart "sometimes" is not no, always, on-failure or unless-stopped'),
        ]
        for services, message in cases:
            self.write_compose("services:\n" + services)
            r = self.kube()
            self.assertEqual((1, "", message + "\n"), (r.status, r.stdout, r.stderr), services)


class ReachAndPlayTest(KubeTestCase):
    """A project with what broke on clusters and on the engine's own player:
    a proxy calling a backend on its container port, a database reached by
    name without ports, a worker that restarts on failure, a migration waited
    for, "$(" in commands, a secret, host network, platform and runtime. Its
    manifests are then played and taken down on the engine."""

    def setUp(self):
        super().setUp()
        self.use_fixture(os.path.join(FIXTURES, "reach"))

    def test_manifest_keeps_the_project_working(self):
        r = self.kube()
        self.assertEqual(0, r.status, r.stderr)
        docs = documents(r.stdout)
        self.assertEqual([("Secret", "corp-db-password"), ("PersistentVolumeClaim", "corp-dbdata"),
                          ("Deployment", "agent"), ("Deployment", "db"), ("Deployment", "proxy"),
                          ("Deployment", "web1"), ("Deployment", "worker"), ("Job", "migrate"),
                          ("Service", "proxy"), ("Service", "proxy-published"),
                          ("Service", "web1"), ("Service", "web1-published")],
                         [kind_and_name(d) for d in docs])
        self.assertEqual(
            W + '"networks" has no Kubernetes counterpart: all services share the namespace\'s '
            "network and reach each other by service name, not by network aliases; left out\n"
            + W + 'service "web1": "depends_on" conditions have no Kubernetes counterpart (pods '
            "restart until what they need answers); not waited for: migrate "
            "(service_completed_successfully)\n"
            + W + 'service "worker": "restart: on-failure" has no counterpart in a Deployment, '
            "which restarts its pods whenever they end; only a service that another waits for "
            "with service_completed_successfully becomes a Job\n"
            + W + 'service "db": service "web1" reaches it by name, but it has neither ports nor '
            "expose, so it gets no Kubernetes Service and its name does not resolve on a "
            'cluster: add "expose" with the port it listens on\n', r.stderr)
        # The proxy reaches web1 on 5000, the port web1 listens on, not the published 81.
        self.assertIn("spec:\n  ports:\n  - name: tcp-5000\n    port: 5000\n    protocol: TCP\n"
                      "    targetPort: 5000\n", find(docs, "Service", "web1"))
        self.assertIn("spec:\n  ports:\n  - name: tcp-81\n    port: 81\n    protocol: TCP\n"
                      "    targetPort: 5000\n", find(docs, "Service", "web1-published"))
        web1 = find(docs, "Deployment", "web1")
        self.assertIn("      - args:\n        - sh\n        - -c\n"
                      "        - echo $$(GREETING) at $(date)\n", web1)
        self.assertIn("      nodeSelector:\n        kubernetes.io/arch: amd64\n"
                      "        kubernetes.io/os: linux\n      runtimeClassName: gvisor\n", web1)
        self.assertIn("        - echo $$$$ > /tmp/worker.pid; exec worker --queue $QUEUE\n",
                      find(docs, "Deployment", "worker"))
        self.assertIn("      hostNetwork: true\n", find(docs, "Deployment", "agent"))
        self.assertIn("          optional: false\n          secretName: corp-db-password\n",
                      find(docs, "Deployment", "db"))

    def test_engine_plays_the_manifest_and_takes_it_down(self):
        self.assertEqual(0, self.kube("-o", "stack.yaml").status)
        r = self.run_engine("kube", "play", "stack.yaml")
        self.assertEqual(0, r.status, r.stderr)
        self.assertEqual("", r.stderr)
        state = self.engine_state()
        pods = ["agent-pod", "db-pod", "proxy-pod", "web1-pod", "worker-pod", "migrate-pod"]
        self.assertEqual(pods, list(state["pods"]))
        self.assertTrue(r.stdout.startswith("Volumes:\ncorp-dbdata\nPod:\n"), r.stdout)
        web1 = state["containers"]["web1-pod-web1"]
        self.assertEqual(("corp/web:3", ["sh", "-c", "echo $$(GREETING) at $(date)"],
                          {"GREETING": "hello", "MYSQL_HOST": "db"}, "web1-pod", "running"),
                         (web1["image"], web1["command"], web1["env"], web1["pod"],
                          web1["state"]))
        self.assertEqual(["corp-dbdata"], state["containers"]["db-pod-db"]["volumes"])
        self.assertEqual(["sh", "-c", "echo $$$$ > /tmp/worker.pid; exec worker --queue $QUEUE"],
                         state["containers"]["worker-pod-worker"]["entrypoint"])

        again = self.run_engine("kube", "play", "stack.yaml")
        self.assertEqual((125, 'Error: Deployment agent: adding pod to state: name "agent-pod" '
                          "is in use: pod already exists\n"), (again.status, again.stderr))

        r = self.run_engine("kube", "down", "stack.yaml")
        self.assertEqual((0, ""), (r.status, r.stderr))
        state = self.engine_state()
        self.assertEqual(({}, {}), (state["pods"], state["containers"]))
        self.assertEqual(["corp-dbdata"], list(state["volumes"]))

    def test_engine_refuses_what_its_player_cannot_run(self):
        text = self.kube().stdout
        cases = [
            ("a secret volume without optional",
             text.replace("          optional: false\n          secretName", "          secretName"),
             "Error: Deployment db: internal error: secret volume secret-db-password: nil pointer "
             "dereference (optional)"),
            ("a kind it does not run",
             text.replace("kind: Deployment\nmetadata:\n  labels:\n"
                          "    app.kubernetes.io/managed-by: zorvan-compose\n"
                          "    app.kubernetes.io/name: agent",
                          "kind: StatefulSet\nmetadata:\n  labels:\n"
                          "    app.kubernetes.io/managed-by: zorvan-compose\n"
                          "    app.kubernetes.io/name: agent"),
             "Error: stack.yaml document 3: kind apps/v1/StatefulSet is not supported"),
            ("a Secret it was not given",
             text.split("---\n", 1)[1],
             "Error: Deployment db: Secret corp-db-password not found"),
            ("YAML it does not read",
             text.replace("  replicas: 1\n", "  replicas: !!int 1\n", 1),
             "Error: stack.yaml: line 37: unsupported YAML: !!int 1"),
        ]
        for row, manifest, message in cases:
            self.write_file("stack.yaml", manifest)
            r = self.run_engine("kube", "play", "stack.yaml")
            self.assertEqual((125, "", message + "\n"), (r.status, r.stdout, r.stderr), row)
            self.assertEqual({}, self.engine_state()["pods"], row)
