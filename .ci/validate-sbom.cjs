// Validates a CycloneDX 1.6 JSON SBOM with the CycloneDX project's own strict
// validator, against the specification's JSON schema that its npm package
// @cyclonedx/cyclonedx-library carries (res/schema/, which names the
// specification's commit it is copied from), and fails on any finding.
//
//   node .ci/validate-sbom.cjs <folder holding node_modules/@cyclonedx/cyclonedx-library> <SBOM file>
"use strict";

const { readFileSync } = require("node:fs");
const { join } = require("node:path");

async function main() {
  const [validatorHome, file] = process.argv.slice(2);
  if (!validatorHome || !file) {
    console.error("usage: node .ci/validate-sbom.cjs <validator folder> <SBOM file>");
    process.exit(2);
  }
  const { Validation, Spec } = require(join(validatorHome, "node_modules", "@cyclonedx", "cyclonedx-library"));
  const errors = await new Validation.JsonStrictValidator(Spec.Version.v1dot6).validate(readFileSync(file, "utf8"));
  if (errors !== null) {
    console.log(`validate-sbom: ${file} is no valid CycloneDX 1.6 SBOM:\n${JSON.stringify(errors, null, 1)}`);
    process.exit(1);
  }
  console.log(`validate-sbom: ${file} is valid CycloneDX 1.6, by its JSON schema`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
