// Validates a CycloneDX 1.6 JSON SBOM against the format's JSON schema, as the
// CycloneDX project's npm package @cyclonedx/cyclonedx-library carries it
// (res/schema/, whose README names the commit of CycloneDX's repository it is
// copied from), with ajv set up as that package's own strict validator sets it
// up (dist.node/_optPlug.node/__jsonValidators/ajv.js): no remote schema, its
// formats, and iri-reference taken as it is. Fails on any finding.
//
//   node .ci/validate-sbom.cjs <folder holding node_modules/{@cyclonedx/cyclonedx-library,ajv,...}> <SBOM file>
"use strict";

const { readFileSync } = require("node:fs");
const { join } = require("node:path");

function main() {
  const [home, file] = process.argv.slice(2);
  if (!home || !file) {
    console.error("usage: node .ci/validate-sbom.cjs <validator folder> <SBOM file>");
    process.exit(2);
  }
  const modules = join(home, "node_modules");
  const schemas = join(modules, "@cyclonedx", "cyclonedx-library", "res", "schema");
  const read = (name) => JSON.parse(readFileSync(join(schemas, name), "utf8"));
  const Ajv = require(join(modules, "ajv")).default;
  const ajv = new Ajv({
    useDefaults: false,
    strict: false,
    strictSchema: false,
    addUsedSchema: false,
    loadSchema: (uri) => {
      throw new Error(`no remote schema: ${uri}`);
    },
    schemas: {
      "http://cyclonedx.org/schema/spdx.SNAPSHOT.schema.json": read("spdx.SNAPSHOT.schema.json"),
      "http://cyclonedx.org/schema/jsf-0.82.SNAPSHOT.schema.json": read("jsf-0.82.SNAPSHOT.schema.json"),
    },
  });
  require(join(modules, "ajv-formats")).default(ajv);
  require(join(modules, "ajv-formats-draft2019"))(ajv, { formats: ["idn-email"] });
  ajv.addFormat("iri-reference", true);
  const validate = ajv.compile(read("bom-1.6.SNAPSHOT.schema.json"));
  if (!validate(JSON.parse(readFileSync(file, "utf8")))) {
    console.log(`validate-sbom: ${file} is no valid CycloneDX 1.6 SBOM:\n${JSON.stringify(validate.errors, null, 1)}`);
    process.exit(1);
  }
  console.log(`validate-sbom: ${file} is valid CycloneDX 1.6, by its JSON schema`);
}

main();
