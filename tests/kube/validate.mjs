// Checks every document of the YAML streams named on the command line against
// the Kubernetes API schema (kubernetes-models). Reads YAML 1.1, as the
// cluster's own reader does. Prints one line per invalid document and a
// closing "N passed, N failed" line; exits 1 when any document fails.
import { readFileSync } from 'node:fs';
import { parseAllDocuments } from 'yaml';
import { ConfigMap, PersistentVolumeClaim, Secret, Service } from 'kubernetes-models/v1';
import { Deployment } from 'kubernetes-models/apps/v1';
import { Job } from 'kubernetes-models/batch/v1';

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
