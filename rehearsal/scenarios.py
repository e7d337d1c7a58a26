"""The scenarios the rehearsal plays, as a table: SCENARIOS, at the end. Each
says what is there before (the stand-in gh's releases, in a state folder that
a later scenario may name again to go on from it; set-up functions; whether
the environment release holds the signing key), what runs (a tag's run or a
pull request's, which attempt, and the jobs, each with whether it must pass)
and what must hold after (check functions, each failing with its own words)."""

import copy
import hashlib
import json
import re
import shutil
import subprocess
from dataclasses import dataclass, field, replace
from pathlib import Path

from jobs import (DEFAULT_BRANCH, NAME, PACKAGE, REPOSITORY, SOURCE, TAG, VERSION, Run, attestations,
                  commit_as_rehearsal, default_branch_commits, fail, fresh, git, latest_tag, play, publish_by_hand,
                  published, release_folder, releases_of, stand_ins)

APT_REPOSITORY_FILES = ("InRelease", "Release", "Release.gpg", "Packages", "Packages.gz", f"{PACKAGE}.asc")
SOURCE_TARBALL = f"{NAME}.tar.gz"
SOURCE_SIGNATURE = f"{SOURCE_TARBALL}.asc"
SBOM = f"{NAME}-sbom.cdx.json"
BUNDLE = f"{NAME}.sigstore.json"
# An earlier release, and a newer version than this one.
EARLIER_TAG = "v0.0.1"
NEWER_TAG = "v99.0.0"
TAG_JOBS = ("attest", "publish", "bucket-and-tap")
# The files of a package site that differ from one signing to the next.
SITE_SIGNATURES = {"dists/stable/InRelease", "dists/stable/Release.gpg", "rpm/repodata/repomd.xml.asc"}


@dataclass
class Rehearsal:
    """What the scenarios share: the scratch folder, the stand-in origin and
    its default branch's change after the tag, the tag's run's artifacts (as
    the first attempt found them, and as its re-runs find them, with what the
    attempts before uploaded) and jobs' outputs, and the downloads the
    release must publish, by name."""
    scratch: Path
    origin: Path
    moved_on: str
    artifacts: dict
    rerun: dict
    outputs: dict
    built: dict
    values: dict = field(default_factory=dict)
    made_key: str = None

    @property
    def expected_downloads(self):
        return {name: hashlib.sha256(file.read_bytes()).hexdigest() for name, file in self.built.items()}

    @property
    def manifests(self):
        return self.artifacts["channels"]

    def signing_key(self):
        """One throwaway key, as the secret APT_SIGNING_KEY holds one, made once."""
        if self.made_key is None:
            home = self.scratch / "gnupg"
            home.mkdir(mode=0o700)
            env = {"GNUPGHOME": str(home), "PATH": "/usr/bin:/bin"}
            self.made_key = subprocess.run([SOURCE / ".ci/throwaway-key", "rehearsal"], check=True, env=env,
                                           capture_output=True, text=True).stdout
            subprocess.run(["gpgconf", "--kill", "all"], env=env)
        return self.made_key


@dataclass(frozen=True)
class Before:
    """What the checks compare with, once the scenario is set up."""
    commits: int
    published: dict
    attestations: list
    releases: list


@dataclass(frozen=True)
class Scenario:
    """title; state, the stand-in gh's folder; before, set-up functions
    (rehearsal, run); key, whether the environment release holds the key;
    tag, a tag's run (else a pull request's); attempt; plays, (job, whether
    it must pass) or a function (rehearsal, run) that plays and checks;
    checks (rehearsal, run, before); summary, printed once they hold."""
    title: str
    state: str
    plays: tuple
    checks: tuple = ()
    summary: str = ""
    before: tuple = ()
    key: bool = False
    tag: bool = True
    attempt: int = 1
    # A run of its own whose signing jobs have not uploaded yet.
    unsigned: bool = False
    # A re-run whose artifacts go with it, where it changes some or uploads again what a later one would.
    apart: bool = False


def said(run):
    return "".join(run.said)


# What is there before.

def published_with_other_bytes(rehearsal, run):
    """The version's release published, its addresses answering with files
    of other bytes, which a pull request's rebuild need not match."""
    folder = run.folder / "published-files"
    folder.mkdir()
    (folder / f"{NAME}-linux-x86_64.tar.gz").write_bytes(b"the published file, of other bytes\n")
    run.env["BREW_STAND_IN_PUBLISHED"] = str(folder)


def half_filled_draft(rehearsal, run):
    """The draft a failed run left: a cut-off file, and one of an older name."""
    assets = run.state / "assets/7"
    assets.mkdir(parents=True)
    (run.state / "releases.json").write_text(json.dumps(
        [{"id": 7, "tag_name": TAG, "draft": True, "name": TAG, "body": "half done"}]))
    (assets / sorted(rehearsal.expected_downloads)[0]).write_bytes(b"cut off\n")
    (assets / f"{NAME}-stray.zip").write_bytes(b"an older name\n")


def replaced_artifact(run, name, change):
    """The run's artifact of that name, copied and changed by change(folder)."""
    folder = run.folder / "rebuilt" / name
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(run.artifacts[name], folder)
    change(folder)
    run.artifacts[name] = folder


def rebuild_of_other_bytes(rehearsal, run):
    """A rebuild whose Linux tar.gz is not the published one."""
    tarball = f"{NAME}-linux-x86_64.tar.gz"
    rehearsal.values["published_sum"] = published(run.state)[tarball]
    rehearsal.values["rebuilt_sum"] = hashlib.sha256(b"a rebuild of other bytes\n").hexdigest()
    replaced_artifact(run, "packages-tar-x86_64", lambda f: (f / tarball).write_bytes(b"a rebuild of other bytes\n"))


def github_is_down(_rehearsal, run):
    run.env["GH_STAND_IN_DOWN"] = "1"


def apt_repository_files(version):
    """An apt repository of another release, as a release's assets hold one."""
    files = {name: f"the {name} of {version}\n".encode() for name in APT_REPOSITORY_FILES}
    files["Release"] = f"Origin: {PACKAGE}\nDate: Thu, 01 Jan 2026 00:00:00 UTC\n".encode()
    return files


def earlier_release_with_apt_repository(_rehearsal, run):
    publish_by_hand(run.state, EARLIER_TAG, apt_repository_files(EARLIER_TAG))


def signed_line(system):
    """The notes' line that says a system's programs are signed (release/signing.bash)."""
    return subprocess.run(["bash", "-c", '. release/signing.bash && signed_line "$1"', "signed-line", system],
                          cwd=SOURCE, check=True, capture_output=True, text=True).stdout.strip()


def earlier_release_signed(system, file):
    def set_up(_rehearsal, run):
        publish_by_hand(run.state, EARLIER_TAG, {file: b"signed earlier"},
                        body=f"An earlier release.\n\n{signed_line(system)}\n")
    return set_up


def newer_release_is_latest(rehearsal, run):
    """A newer version published with its apt repository, the latest, and the
    default branch's channels pointing at it."""
    publish_by_hand(run.state, NEWER_TAG, apt_repository_files(NEWER_TAG))
    newer = run.folder / "newer"
    git("clone", "--quiet", "--branch", DEFAULT_BRANCH, run.origin, newer)
    bucket = newer / f"bucket/{PACKAGE}.json"
    bucket.parent.mkdir(exist_ok=True)
    manifest = json.loads((rehearsal.manifests / f"bucket/{PACKAGE}.json").read_text())
    manifest["version"] = NEWER_TAG[1:]
    bucket.write_text(json.dumps(manifest, indent=4) + "\n")
    git("-C", newer, "add", "bucket")
    commit_as_rehearsal(newer, "-m", "A newer release's channels")
    git("-C", newer, "push", "--quiet", "origin", DEFAULT_BRANCH)


# What must hold after: each check is (rehearsal, run, before).

def words(*expected, why):
    """A check that the run said each of the words."""
    def check(_rehearsal, run, _before):
        missing = [w.format(tag=TAG, earlier=EARLIER_TAG) for w in expected
                   if w.format(tag=TAG, earlier=EARLIER_TAG) not in said(run)]
        if missing:
            fail(f"{why}: the run did not say {missing}")
    return check


def publishes_nothing(_rehearsal, run, before):
    if releases_of(run.state) != before.releases or default_branch_commits(run.origin) != before.commits:
        fail(f"the run made a release or pushed to the default branch: {releases_of(run.state)}")


def commits(count):
    def check(_rehearsal, run, before):
        if default_branch_commits(run.origin) != before.commits + count:
            fail(f"the default branch did not get {count} commits for the bucket and the tap")
    return check


def attests_nothing(_rehearsal, run, before):
    if attestations(run.state) != before.attestations:
        fail("the run attested files that no release publishes")


def is_the_latest(tag):
    def check(_rehearsal, run, _before):
        if latest_tag(run.state) != tag:
            fail(f"the latest release is {latest_tag(run.state)}, not {tag}")
    return check


def notes_say_which_programs_are_signed(_rehearsal, run, _before):
    body = next(r["body"] for r in releases_of(run.state) if r["tag_name"] == TAG).splitlines()
    if signed_line("windows") not in body or signed_line("macos") in body:
        fail(f"the notes do not say that the Windows programs are signed and the macOS ones not: {body}")


def zips_hold_the_tested_programs_unsigned(rehearsal, run, _before):
    """Without a signer, the ZIPs handed on are the Windows job's, byte for byte."""
    for processor in ("x64", "arm64"):
        handed_on, = run.artifacts[f"packages-windows-{processor}"].iterdir()
        built, = rehearsal.artifacts[f"unsigned-windows-{processor}"].iterdir()
        if handed_on.read_bytes() != built.read_bytes():
            fail(f"without a signer, the {processor} ZIP handed on is not the one the Windows job built")


def check_signed_zips(artifacts, scratch):
    """The ZIPs the signing job hands on hold both programs signed, as
    osslsigncode verifies them against the stand-in signer's certificate."""
    certificate = scratch / "signer-certificate"
    for processor in ("x64", "arm64"):
        package, = artifacts[f"packages-windows-{processor}"].iterdir()
        unpacked = fresh(scratch / "verified")
        subprocess.run(["unzip", "-q", package, "-d", unpacked], check=True)
        programs = sorted(unpacked.rglob("*.exe"))
        for program in programs:
            verified = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate / "code.pem", "-TSA-CAfile",
                                       certificate / "time-stamps.pem", "-in", program], capture_output=True, text=True)
            if verified.returncode != 0:
                fail(f"the signing job hands on {package.name} with {program.name} unsigned:\n{verified.stdout}")
        if len(programs) != 2:
            fail(f"the signing job hands on {package.name} with {len(programs)} programs")


def check_release(rehearsal, run, apt):
    """The published release holds the downloads as built (the .rpm files,
    with the key, signed), the SBOM naming each with its sum, SHA256SUMS and
    the bundle; and with the key a signed apt repository and the source
    tarball's signature, which without it it lacks."""
    expected = rehearsal.expected_downloads
    assets = published(run.state)
    folder = release_folder(run.state)
    if apt:
        for name in (n for n in rehearsal.built if n.endswith(".rpm")):
            check_signed_rpm(folder / name, rehearsal.built[name], folder / f"{PACKAGE}.asc",
                             run.folder / "rpm-check")
            expected[name] = assets.get(name)
    for name, digest in expected.items():
        if assets.get(name) != digest:
            fail(f"the release's {name} is not the one built")
    if SBOM not in assets:
        fail(f"the release holds no SBOM: {sorted(assets)}")
    in_sbom = {c["name"]: next(h["content"] for h in c["hashes"] if h["alg"] == "SHA-256")
               for c in json.loads((folder / SBOM).read_text())["components"] if c["type"] == "file"}
    if in_sbom != rehearsal.expected_downloads:
        fail(f"the SBOM names {sorted(in_sbom)}, not the downloads with their sums")
    expected[SBOM] = assets[SBOM]
    listed = {name: digest for digest, name in
              (line.split("  ", 1) for line in (folder / "SHA256SUMS").read_text().splitlines())}
    if listed != expected:
        fail(f"SHA256SUMS lists {sorted(listed)}, not the downloads")
    extra = set(assets) - set(expected) - {"SHA256SUMS", BUNDLE}
    if extra != ({*APT_REPOSITORY_FILES, SOURCE_SIGNATURE} if apt else set()) or BUNDLE not in assets:
        fail(f"the release holds {sorted(assets)}")
    if apt:
        check_apt_repository(folder, run.folder / "apt-check")


def holds_the_downloads(rehearsal, run, _before):
    check_release(rehearsal, run, apt=False)


def holds_the_downloads_and_apt_repository(rehearsal, run, _before):
    check_release(rehearsal, run, apt=True)


def keyring(folder, scratch):
    keys = fresh(scratch) / "keyring.gpg"
    subprocess.run(["gpg", "--batch", "--yes", "--dearmor", "--output", keys, folder / f"{PACKAGE}.asc"], check=True)
    return keys


def check_apt_repository(folder, scratch):
    """The published apt repository as apt reads it, InRelease and Release.gpg
    signed by the key beside them, Release naming the indexes' sums, Packages
    every .deb with its own; and the source tarball signed by the same key."""
    keys = keyring(folder, scratch)
    for signed in (["InRelease"], ["Release.gpg", "Release"], [SOURCE_SIGNATURE, SOURCE_TARBALL]):
        checked = subprocess.run(["gpgv", "--keyring", keys, *[folder / f for f in signed]], capture_output=True,
                                 text=True)
        if checked.returncode != 0:
            fail(f"gpgv refuses the release's {signed[0]}: {checked.stderr}")
    release = (folder / "Release").read_text()
    for index in ("Packages", "Packages.gz"):
        digest = hashlib.sha256((folder / index).read_bytes()).hexdigest()
        # apt-ftparchive pads the sizes to a column.
        if not re.search(rf"^ {digest} +{(folder / index).stat().st_size} {index}$", release, re.M):
            fail(f"the apt repository's Release does not name {index} with its sum")
    stanzas = [dict(re.findall(r"^([\w-]+): (.*)$", stanza, re.M))
               for stanza in (folder / "Packages").read_text().strip().split("\n\n")]
    debs = sorted(f.name for f in folder.glob("*.deb"))
    if sorted(stanza["Filename"] for stanza in stanzas) != debs:
        fail(f"the apt repository's Packages names {[s.get('Filename') for s in stanzas]}, not {debs}")
    for stanza in stanzas:
        if stanza["SHA256"] != hashlib.sha256((folder / stanza["Filename"]).read_bytes()).hexdigest():
            fail(f"the apt repository's sum for {stanza['Filename']} is not its file's")


def check_signed_rpm(published_rpm, built, key, scratch):
    """A published .rpm: the built package's header and payload, with a
    signature that rpm takes with the published key."""
    database = ["--dbpath", str(fresh(scratch) / "rpmdb")]
    subprocess.run(["rpmkeys", *database, "--import", key], check=True)
    checked = subprocess.run(["rpmkeys", *database, "--checksig", published_rpm], capture_output=True, text=True)
    if checked.returncode != 0 or not checked.stdout.strip().endswith("digests signatures OK"):
        fail(f"rpm -K says of the release's {published_rpm.name}: {checked.stdout}{checked.stderr}")
    digests = [subprocess.run(["rpm", *database, "-qp", "--queryformat", "%{SHA256HEADER} %{PAYLOADDIGEST}", f],
                              check=True, capture_output=True, text=True).stdout for f in (published_rpm, built)]
    if digests[0] != digests[1]:
        fail(f"the release's {published_rpm.name} is not the one built, signed")


def channels_point_at_the_release(rehearsal, run, _before):
    """The default branch holds the bucket and the tap the release wrote, on
    top of its later change, and they name the published files' sums."""
    for relative in (f"bucket/{PACKAGE}.json", f"Formula/{PACKAGE}.rb"):
        if git("--git-dir", run.origin, "show", f"{DEFAULT_BRANCH}:{relative}") != \
                (rehearsal.manifests / relative).read_text():
            fail(f"the default branch's {relative} is not the one the release wrote")
    if subprocess.run(["git", "--git-dir", run.origin, "merge-base", "--is-ancestor", rehearsal.moved_on,
                       DEFAULT_BRANCH]).returncode != 0:
        fail("the push of the bucket and the tap lost the default branch's later change")
    subprocess.run([SOURCE / "release/check-package-manifests", release_folder(run.state), rehearsal.manifests,
                    VERSION, REPOSITORY], check=True)


def changes_no_published_release(_rehearsal, run, before):
    """Neither a change the stand-in gh records nor one of the files."""
    changes = run.state / "published-changes"
    if changes.exists():
        fail(f"the re-run changed the published release: {changes.read_text()}")
    if published(run.state) != before.published:
        fail("the re-run changed the published release's files")


def refusals_name_both_sums(rehearsal, run, _before):
    """Each refusal of the rebuild names its sum and the published one."""
    for job in ("attest", "bucket-and-tap"):
        if not {rehearsal.values["rebuilt_sum"], rehearsal.values["published_sum"]} <= set(re.findall(
                "[0-9a-f]{64}", run.said_by_job[job])):
            fail(f"the job {job}'s refusal of the rebuild did not name both sums")


def channels_stay_at_the_newer(rehearsal, run, before):
    if default_branch_commits(run.origin) != before.commits or "newer than" not in said(run):
        fail(f"{TAG} pointed the channels back from {NEWER_TAG}")


def latest_serves_the_newer_apt_repository(rehearsal, run, _before):
    """What releases/latest/download/ serves: the newer's apt repository and its key."""
    for name in ("InRelease", f"{PACKAGE}.asc"):
        served = fresh(run.folder / "latest-download")
        subprocess.run(["gh", "release", "download", "--repo", REPOSITORY, "--pattern", name, "--dir", served],
                       env={"PATH": f"{stand_ins(rehearsal.scratch)}:/usr/bin:/bin", "GH_STAND_IN_STATE": str(run.state)},
                       check=True)
        if (served / name).read_bytes() != apt_repository_files(NEWER_TAG)[name]:
            fail(f"the latest release's {name} is no longer {NEWER_TAG}'s")


def deployed_site(tar, folder):
    """A site as deploy-pages would deploy it from a Pages artifact, checked as
    apt and dnf read it: each file's bytes, by its path."""
    subprocess.run(["tar", "-xf", tar, "-C", fresh(folder)], check=True)
    subprocess.run([SOURCE / "release/check-site", folder], check=True, capture_output=True)
    return {str(f.relative_to(folder)): f.read_bytes() for f in sorted(folder.rglob("*")) if f.is_file()}


def site_of_attempt(rehearsal, run, attempt):
    """The site job on an attempt of the run, and the site it uploads."""
    site_run = replace(run, attempt=attempt)
    if not play("site", site_run):
        fail(f"the site job failed on attempt {attempt}")
    run.outputs["site"] = site_run.outputs["site"]
    return deployed_site(run.artifacts[f"github-pages-{attempt}"] / "artifact.tar", run.folder / f"site-{attempt}")


def makes_the_site_of_every_published_package(rehearsal, run, _before):
    """The site job, once the release is published, makes a site of every
    published release's packages; its re-run, the same site but for its
    signatures."""
    first = site_of_attempt(rehearsal, run, run.attempt)
    debs = {name for name in published(run.state) if name.endswith(".deb")}
    if {Path(name).name for name in first if name.startswith("pool/")} != debs:
        fail(f"the site's pool does not hold the published {sorted(debs)}")
    again = site_of_attempt(rehearsal, run, run.attempt + 1)
    changed = {name for name in set(first) | set(again) if first.get(name) != again.get(name)}
    if first.keys() != again.keys() or not changed <= SITE_SIGNATURES:
        fail(f"the re-run made another site: {sorted(changed)}")


def redeploys_once_the_site_job_reruns(rehearsal, run):
    """deploy-site re-run alone once the site's artifact has expired fails,
    saying to re-run the site job; that re-run, and deploy-site after it,
    deploy the site."""
    site_of_attempt(rehearsal, run, run.attempt)
    run.expired.add(f"github-pages-{run.attempt}")
    if play("deploy-site", replace(run, attempt=run.attempt + 1)) or "re-run the job site" not in said(run):
        fail("a re-run of deploy-site alone, after the site's artifact expired, did not fail saying to re-run "
             "the job site")
    again = site_of_attempt(rehearsal, run, run.attempt + 2)
    if not play("deploy-site", replace(run, attempt=run.attempt + 2)):
        fail("deploy-site failed after a re-run of the site job")
    if deployed_site(run.state / "deployed-site.tar", run.folder / "site-deployed") != again:
        fail("deploy-site deployed another site than the re-run of the site job made")
    return True


def gathers_no_package_changed_after_its_sum(rehearsal, run, _before):
    """A published package that is not the one its release's SHA256SUMS names never reaches the site."""
    deb = sorted(release_folder(run.state).glob("*.deb"))[0]
    original = deb.read_bytes()
    deb.write_bytes(original + b"X")
    try:
        result = subprocess.run([SOURCE / "release/gather-packages", REPOSITORY, run.folder / "gathered"],
                                env={"PATH": f"{stand_ins(rehearsal.scratch)}:/usr/bin:/bin",
                                     "GH_STAND_IN_STATE": str(run.state)}, capture_output=True, text=True)
    finally:
        deb.write_bytes(original)
    if result.returncode == 0 or deb.name not in result.stderr:
        fail(f"the gathering took {deb.name}, changed after its sum was published: {result.stderr}")


# What the check of the downloads must refuse, made in a copy of them.
DOWNLOAD_FAULTS = {
    "a folder": lambda folder, _names: (folder / "release/packages").mkdir(parents=True),
    "a stray file": lambda folder, _names: (folder / "stray.txt").write_text("stray\n"),
    "a missing file": lambda folder, names: (folder / names[-1]).unlink(),
}


def refuses_faulty_downloads(rehearsal, run, _before):
    """The downloads as built pass the check of the downloads; with each fault, they fail it."""
    downloads = fresh(run.folder / "downloads")
    for name, file in rehearsal.built.items():
        shutil.copyfile(file, downloads / name)
    check = [str(SOURCE / "release/publish-release"), "check", str(downloads), VERSION]
    subprocess.run(check, check=True)
    for fault, make in DOWNLOAD_FAULTS.items():
        faulty = run.folder / "faulty"
        shutil.rmtree(faulty, ignore_errors=True)
        shutil.copytree(downloads, faulty)
        make(faulty, sorted(rehearsal.built))
        if subprocess.run(check[:2] + [str(faulty), VERSION], capture_output=True).returncode == 0:
            fail(f"the check passed a download with {fault}")


SCENARIOS = [
    Scenario("a pull request, once the version's release is published", "pull-request", tag=False,
             before=(published_with_other_bytes,),
             plays=(("channels", True), ("brew", True), ("site-dry-run", True)), checks=(publishes_nothing,),
             summary="a pull request writes and tries the manifests, and makes a site, and publishes nothing"),
    Scenario("the first tag, without the apt repository's signing key", "first", plays=tuple((j, True) for j in TAG_JOBS),
             checks=(words("this release makes none either", why="the release without a key did not say it made "
                           "no apt repository"), is_the_latest(TAG), holds_the_downloads, channels_point_at_the_release,
                     commits(1), notes_say_which_programs_are_signed),
             summary="the first tag publishes the downloads, SHA256SUMS, the SBOM and the bundle, is the latest, "
                     "and points the bucket and the tap at them"),
    Scenario("a re-run of a release whose run failed with its draft half filled, with the key", "after-failure",
             key=True, attempt=2, before=(half_filled_draft,), plays=tuple((j, True) for j in TAG_JOBS),
             checks=(holds_the_downloads_and_apt_repository, channels_point_at_the_release,
                     makes_the_site_of_every_published_package, gathers_no_package_changed_after_its_sum),
             summary="the re-run replaced the cut-off file, removed the stray one, published with the apt "
                     "repository, and made the site of every published package, the same again on its re-run"),
    Scenario("a re-run of a release that is published", "after-failure", key=True, attempt=4,
             plays=tuple((j, True) for j in TAG_JOBS), checks=(commits(0), attests_nothing, changes_no_published_release),
             summary="the published release is left as it was, and nothing more is attested"),
    Scenario("a re-run of deploy-site alone, once the site's artifact has expired, then of the site job",
             "after-failure", key=True, attempt=5, apart=True, plays=(redeploys_once_the_site_job_reruns,),
             summary="deploy-site alone fails, saying to re-run the job site, whose re-run deploys the site"),
    Scenario("a re-run of a release that is published, whose rebuild is not the published files", "after-failure",
             key=True, attempt=8, apart=True, before=(rebuild_of_other_bytes,),
             plays=(("channels", True), ("attest", False), ("bucket-and-tap", False)),
             checks=(attests_nothing, changes_no_published_release, commits(0), refusals_name_both_sums),
             summary="the rebuild is refused before anything is attested, and its manifests are not pushed, each "
                     "refusal naming both sums"),
    Scenario("a re-run of a release that is published, while GitHub does not answer", "after-failure", key=True,
             attempt=9, before=(github_is_down,), plays=(("attest", False),),
             checks=(attests_nothing, changes_no_published_release, words("HTTP 503", why="the job did not say why")),
             summary="a question to gh that fails fails the job before anything is attested"),
    Scenario("a tag without the signing key, once an earlier release has had an apt repository", "key-gone",
             before=(earlier_release_with_apt_repository,), plays=(("attest", False),),
             checks=(attests_nothing, publishes_nothing,
                     words("APT_SIGNING_KEY", "{earlier}", why="the refusal did not name the secret and the release")),
             summary="without the key, the release fails before it attests or publishes anything, naming the secret"),
    Scenario("a tag without a Windows signer, while no release's Windows programs were signed", "no-signer",
             unsigned=True, plays=(("windows-signing", True),),
             checks=(zips_hold_the_tested_programs_unsigned,
                     words("no release has had signed Windows programs", why="the run did not say the programs "
                           "are unsigned")),
             summary="without a signer, the ZIPs go on unsigned, as the Windows job built them, and the run says so"),
    Scenario("a tag without a Windows signer, once an earlier release's Windows programs were signed", "signer-gone",
             unsigned=True, before=(earlier_release_signed("windows", f"{PACKAGE}-0.0.1-windows-x64.zip"),),
             plays=(("windows-signing", False),),
             checks=(publishes_nothing, words("WINDOWS_SIGNING", "{earlier}", why="the refusal did not name the "
                                              "variable and the release")),
             summary="without a signer, once a release was signed, the run fails, naming the variable"),
    Scenario("a tag without the macOS certificate, once an earlier release's macOS programs were signed",
             "certificate-gone", unsigned=True,
             before=(earlier_release_signed("macos", f"{PACKAGE}-0.0.1-macos.tar.gz"),), plays=(("macos", False),),
             checks=(publishes_nothing, words("MACOS_CERTIFICATE", "{earlier}", why="the refusal did not name the "
                                              "secret and the release")),
             summary="without the certificate, once a release's macOS programs were signed, the macOS job fails"),
    Scenario("an older tag, once a newer version is published, with the apt repository, and is the latest",
             "older-tag", key=True, before=(newer_release_is_latest,), plays=tuple((j, True) for j in TAG_JOBS),
             checks=(holds_the_downloads_and_apt_repository, is_the_latest(NEWER_TAG),
                     latest_serves_the_newer_apt_repository, channels_stay_at_the_newer),
             summary="the older tag is published beside the newer, which stays the latest, with its apt "
                     "repository; the channels stay at the newer version"),
    Scenario("the check of the downloads, on a folder, a stray file and a missing one", "downloads-check", plays=(),
             checks=(refuses_faulty_downloads,), summary="the check refuses each"),
]


def run_of(scenario, rehearsal):
    """The run a scenario's jobs see: a first attempt's artifacts, or a re-run's."""
    artifacts = rehearsal.rerun if scenario.attempt > 1 and not scenario.apart else copy.copy(
        rehearsal.rerun if scenario.attempt > 1 else rehearsal.artifacts)
    for name in ("packages-windows-x64", "packages-windows-arm64", "packages-macos") if scenario.unsigned else ():
        artifacts.pop(name)
    if not scenario.tag:
        artifacts.pop("channels")
    # Each state its own folder, stand-in origin (as the scenarios before it left it) and releases.
    folder = rehearsal.scratch / "runs" / scenario.state
    if not folder.exists():
        shutil.copytree(rehearsal.origin, folder / "origin.git", symlinks=True)
        (folder / "gh").mkdir()
    return Run(scratch=rehearsal.scratch, folder=folder, origin=folder / "origin.git", artifacts=artifacts,
               state=folder / "gh", tag=scenario.tag, attempt=scenario.attempt, outputs=copy.deepcopy(rehearsal.outputs),
               secrets={"APT_SIGNING_KEY": rehearsal.signing_key()} if scenario.key else {})


def play_scenario(scenario, rehearsal):
    print(f"\n{scenario.title}:")
    run = run_of(scenario, rehearsal)
    for set_up in scenario.before:
        set_up(rehearsal, run)
    is_published = any(r["tag_name"] == TAG and not r["draft"] for r in releases_of(run.state))
    before = Before(commits=default_branch_commits(run.origin),
                    published=published(run.state) if is_published else None, attestations=attestations(run.state),
                    releases=releases_of(run.state))
    for played in scenario.plays:
        if callable(played):
            played(rehearsal, run)
        else:
            start = len(run.said)
            if play(played[0], run) != played[1]:
                fail(f"{scenario.title}: the job {played[0]} {'failed' if played[1] else 'passed'}")
            run.said_by_job[played[0]] = "".join(run.said[start:])
    for check in scenario.checks:
        check(rehearsal, run, before)
    print(f"rehearsal: {scenario.summary}")
