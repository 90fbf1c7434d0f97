// Checks every document of the YAML streams named on the command line against
// the Kubernetes API schema (kubernetes-models). Reads YAML 1.1, as the
// cluster's own reader does. A kustomization.yaml must list exactly the other
// YAML files of its directory. Prints one line per invalid document and a
// closing "N passed, N failed" line; exits 1 when any document fails.
import { readdirSync, readFileSync } from 'node:fs';
import { basename, dirname } from 'node:path';
import { parseAllDocuments } from 'yaml';
import { ConfigMap, PersistentVolumeClaim, Secret, Service } from 'kubernetes-models/v1';
import { Deployment } from 'kubernetes-models/apps/v1';
import { Job } from 'kubernetes-models/batch/v1';

// What `kubectl apply -k` reads: every resource a file beside it, and every
// object file of the directory among them.
function checkKustomization(file, obj) {
  const resources = obj.resources;
  if (!Array.isArray(resources) || !resources.every((r) => typeof r === 'string'))
    throw new Error('resources is not a list of file names');
  const others = readdirSync(dirname(file))
    .filter((n) => n.endsWith('.yaml') && n !== basename(file))
    .sort();
  const listed = [...resources].sort();
  if (JSON.stringify(listed) !== JSON.stringify(others))
    throw new Error(`resources ${listed} are not the files ${others}`);
}

const models = {
  'v1/ConfigMap': ConfigMap,
  'v1/PersistentVolumeClaim': PersistentVolumeClaim,
  'v1/Secret': Secret,
  'v1/Service': Service,
  'apps/v1/Deployment': Deployment,
  'batch/v1/Job': Job,
};

let passed = 0;
let failed = 0;
for (const file of process.argv.slice(2)) {
  const docs = parseAllDocuments(readFileSync(file, 'utf8'), { version: '1.1' });
  if (docs.length === 0) {
    console.log(`${file}: no documents`);
    failed++;
  }
  docs.forEach((doc, i) => {
    const where = `${file} document ${i + 1}`;
    try {
      if (doc.errors.length) throw new Error(doc.errors.map((e) => e.message).join('; '));
      const obj = doc.toJS();
      if (obj.apiVersion === 'kustomize.config.k8s.io/v1beta1' && obj.kind === 'Kustomization') {
        checkKustomization(file, obj);
        passed++;
        return;
      }
      const Model = models[`${obj.apiVersion}/${obj.kind}`];
      if (!Model) throw new Error(`unexpected kind ${obj.apiVersion}/${obj.kind}`);
      new Model(obj).validate();
      passed++;
    } catch (e) {
      console.log(`${where}: ${e.message}`);
      failed++;
    }
  });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
