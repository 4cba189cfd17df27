//! Generate the Rust of a Lean project from a Cargo build script.
//!
//! In `build.rs`:
//!
//! ```no_run
//! let build = vorpa_build::Builder::new("lean")
//!     .rust_extern("my_store_get", "crate::host::store_get")
//!     .compile_lean()
//!     .unwrap_or_else(|e| panic!("{e}"));
//! println!("cargo::rustc-env=LEAN_RS={}", build.main_file.display());
//! ```
//!
//! and in the crate: `include!(env!("LEAN_RS"));`.
//!
//! [`Builder::compile_lean`] runs the installed `vorpa` executable (the one named by the
//! environment variable `VORPA`, else `vorpa` on the `PATH`; a relative path with a directory in
//! it, such as `tools/vorpa`, is taken from the crate's directory) in the project's directory. When
//! that directory holds a `vorpa.toml`, vorpa reads it (its `[lean]`, `[rust]` and
//! `[assurance]` tables, with the settings made on the [`Builder`] over them); without one, every
//! setting is at its default. It builds the Rust output for the target Cargo builds, below the
//! build script's `OUT_DIR`. When nothing changed since the last build, neither Lake nor the Lean
//! worker runs. The Cargo instructions that the output needs (link lines in mode `lean-oracle`,
//! a rerun-if-changed line per Lean input file and one for `vorpa.toml`) are printed for Cargo,
//! and one for the executable, so that a `vorpa` replaced in place builds again.

use std::collections::BTreeMap;
use std::env;
use std::ffi::OsStr;
use std::fmt;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};

/// The configuration of one Rust build of a Lean project: the project's `vorpa.toml`, with the
/// settings made here in place of its own.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Builder {
    project: PathBuf,
    vorpa: Option<PathBuf>,
    worker_timeout: Option<u64>,
    worker_cpu_limit: Option<u64>,
    rust_externs: BTreeMap<String, String>,
}

/// What [`Builder::compile_lean`] built.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct LeanBuild {
    /// The project's program name, which names the crate's main file.
    pub program_name: String,
    /// The generated output: the main file, module files and metadata.
    pub output_dir: PathBuf,
    /// The main file, for `include!`.
    pub main_file: PathBuf,
    /// Whether the output was current, and nothing was built.
    pub up_to_date: bool,
}

/// Why a build failed: vorpa's own error text, or why vorpa could not run.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Error {
    message: String,
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(&self.message)
    }
}

impl std::error::Error for Error {}

impl Builder {
    /// A build of the Lean project in `project` (relative paths are taken from the crate's
    /// `CARGO_MANIFEST_DIR`), configured by its `vorpa.toml` when it has one.
    pub fn new(project: impl Into<PathBuf>) -> Self {
        Builder {
            project: project.into(),
            vorpa: None,
            worker_timeout: None,
            worker_cpu_limit: None,
            rust_externs: BTreeMap::new(),
        }
    }

    /// The vorpa executable to run, in place of `VORPA` or `vorpa` on the `PATH`; found as
    /// `VORPA` is.
    pub fn vorpa_executable(mut self, path: impl Into<PathBuf>) -> Self {
        self.vorpa = Some(path.into());
        self
    }

    /// The wall-clock limit of the Lean worker, in seconds (0 is taken as 1).
    pub fn worker_timeout(mut self, seconds: u64) -> Self {
        self.worker_timeout = Some(seconds.max(1));
        self
    }

    /// The CPU-time limit of the Lean worker, in seconds (0 is taken as 1).
    pub fn worker_cpu_limit(mut self, seconds: u64) -> Self {
        self.worker_cpu_limit = Some(seconds.max(1));
        self
    }

    /// Implements the Lean extern `name` by the Rust function at `path`, such as
    /// `crate::path::to::function`.
    pub fn rust_extern(mut self, name: impl Into<String>, path: impl Into<String>) -> Self {
        self.rust_externs.insert(name.into(), path.into());
        self
    }

    /// Builds the project's Rust output for the target Cargo builds, and prints the Cargo
    /// instructions it needs. Runs in a build script only: it reads Cargo's `TARGET`,
    /// `CARGO_CFG_TARGET_POINTER_WIDTH`, `CARGO_CFG_TARGET_ENDIAN` and `OUT_DIR`.
    pub fn compile_lean(&self) -> Result<LeanBuild, Error> {
        let out_dir = cargo_path("OUT_DIR")?.join("vorpa");
        let (mut command, configuration) = self.command()?;
        command.arg("build-script").arg("--out-dir").arg(&out_dir);
        if let Some(seconds) = self.worker_timeout {
            command.arg("--worker-timeout").arg(seconds.to_string());
        }
        if let Some(seconds) = self.worker_cpu_limit {
            command.arg("--worker-cpu-limit").arg(seconds.to_string());
        }
        for (name, path) in &self.rust_externs {
            command.arg("--rust-extern").arg(format!("{name}={path}"));
        }
        // A vorpa replaced in place (an update, a reinstall) may build other code.
        println!("cargo::rerun-if-env-changed=VORPA");
        println!(
            "cargo::rerun-if-changed={}",
            Path::new(command.get_program()).display()
        );
        if let Some(file) = configuration {
            println!("cargo::rerun-if-changed={}", file.display());
        }
        read_report(&self.run(command)?)
    }

    /// Builds the Lean worker for the project's toolchain, or finds it in vorpa's cache, without
    /// analysing the project: `vorpa prepare`. Prints nothing for Cargo.
    pub fn prepare_worker(&self) -> Result<(), Error> {
        let (mut command, _) = self.command()?;
        command.arg("prepare");
        self.run(command).map(|_| ())
    }

    /// The executable to run, found before vorpa runs in the Lean project's directory: a name
    /// without a directory on the `PATH`, a relative path from the crate's directory.
    fn executable(&self) -> Result<PathBuf, Error> {
        let (named, source) = match (&self.vorpa, env::var_os("VORPA")) {
            (Some(path), _) => (path.clone(), "Builder::vorpa_executable"),
            (None, Some(path)) if !path.is_empty() => (PathBuf::from(path), "VORPA"),
            (None, _) => (PathBuf::from("vorpa"), "the default"),
        };
        let crate_dir = env::var_os("CARGO_MANIFEST_DIR");
        let search = env::var_os("PATH").unwrap_or_default();
        let executable =
            locate_executable(&named, crate_dir.as_deref(), &search).map_err(|looked| {
                let advice = if self.vorpa.is_none() {
                    "; install vorpa or name it in the environment variable VORPA"
                } else {
                    ""
                };
                Error {
                    message: format!(
                        "cannot find the vorpa executable {} (from {source}): {looked}{advice}",
                        named.display()
                    ),
                }
            })?;
        Ok(executable)
    }

    /// vorpa in the project's directory, on its `vorpa.toml` (returned too) when it has one,
    /// else on the bare project. Running there keeps a `vorpa.toml` of the crate's own
    /// directory out of it.
    fn command(&self) -> Result<(Command, Option<PathBuf>), Error> {
        let project = self.project_dir()?;
        let configuration = project.join("vorpa.toml");
        let mut command = Command::new(self.executable()?);
        command.current_dir(&project);
        if configuration.is_file() {
            command.arg("--config").arg(&configuration);
            Ok((command, Some(configuration)))
        } else {
            command.arg("--project").arg(&project);
            Ok((command, None))
        }
    }

    fn project_dir(&self) -> Result<PathBuf, Error> {
        let project = match env::var_os("CARGO_MANIFEST_DIR") {
            Some(manifest) if self.project.is_relative() => {
                Path::new(&manifest).join(&self.project)
            }
            _ => self.project.clone(),
        };
        if !project.is_dir() {
            return Err(Error {
                message: format!("the Lean project {} is not a directory", project.display()),
            });
        }
        std::path::absolute(&project).map_err(|e| Error {
            message: format!("cannot resolve {}: {e}", project.display()),
        })
    }

    /// Runs vorpa to its end; its standard output, or its error text.
    fn run(&self, mut command: Command) -> Result<String, Error> {
        let program = Path::new(command.get_program()).to_path_buf();
        let output = command.stdin(Stdio::null()).output().map_err(|e| Error {
            message: format!(
                "cannot run {}: {e}; install vorpa or name it in the environment variable VORPA",
                program.display()
            ),
        })?;
        if !output.status.success() {
            return Err(Error {
                message: failure_text(&program, &output),
            });
        }
        Ok(String::from_utf8_lossy(&output.stdout).into_owned())
    }
}

/// The file that `named` runs, as a shell in the crate's directory `crate_dir` would find it: an
/// absolute path as it is, a relative path with a directory from `crate_dir`, a bare name in the
/// directories of `search` (the `PATH`). Else where it was looked for.
fn locate_executable(
    named: &Path,
    crate_dir: Option<&OsStr>,
    search: &OsStr,
) -> Result<PathBuf, String> {
    if named.is_absolute() {
        return if named.is_file() {
            Ok(named.to_path_buf())
        } else {
            Err(format!("{} is not a file", named.display()))
        };
    }
    if named.components().count() > 1 {
        let Some(crate_dir) = crate_dir else {
            return Err(
                "a relative path is taken from CARGO_MANIFEST_DIR, which is not set".to_owned(),
            );
        };
        let path = Path::new(crate_dir).join(named);
        return if path.is_file() {
            Ok(path)
        } else {
            Err(format!(
                "looked for {} (relative to the crate's directory)",
                path.display()
            ))
        };
    }
    let directories: Vec<PathBuf> = env::split_paths(search).collect();
    directories
        .iter()
        .flat_map(|dir| with_exe_suffix(&dir.join(named)))
        .find(|path| path.is_file())
        .ok_or_else(|| {
            let list: Vec<String> = directories
                .iter()
                .map(|d| d.display().to_string())
                .collect();
            format!("not in any directory of the PATH ({})", list.join(", "))
        })
}

/// `path`, and on systems whose executables carry a suffix (`.exe`), `path` with it.
fn with_exe_suffix(path: &Path) -> Vec<PathBuf> {
    let mut candidates = vec![path.to_path_buf()];
    if !env::consts::EXE_SUFFIX.is_empty() && path.extension().is_none() {
        let mut with_suffix = path.as_os_str().to_owned();
        with_suffix.push(env::consts::EXE_SUFFIX);
        candidates.insert(0, PathBuf::from(with_suffix));
    }
    candidates
}

fn cargo_path(name: &str) -> Result<PathBuf, Error> {
    env::var_os(name).map(PathBuf::from).ok_or_else(|| Error {
        message: format!(
            "{name} is not set; Builder::compile_lean must run in a Cargo build script"
        ),
    })
}

/// vorpa's own error text; for a program that failed without one (a `VORPA` that is not vorpa,
/// or a crash), which program failed, how, and what it printed.
fn failure_text(executable: &Path, output: &Output) -> String {
    let stderr = String::from_utf8_lossy(&output.stderr);
    let stderr = stderr.trim_end();
    if stderr.starts_with("error") {
        return stderr.to_owned();
    }
    let stdout = String::from_utf8_lossy(&output.stdout);
    let stdout = stdout.trim_end();
    let program = executable.display();
    let status = &output.status;
    match (stderr.is_empty(), stdout.is_empty()) {
        (false, _) => format!("{program} failed ({status}); its standard error:\n{stderr}"),
        (true, false) => format!("{program} failed ({status}); its standard output:\n{stdout}"),
        (true, true) => format!("{program} failed ({status}) and printed nothing"),
    }
}

/// Passes vorpa's Cargo instructions on and reads its report of the build.
fn read_report(stdout: &str) -> Result<LeanBuild, Error> {
    let (mut program_name, mut output_dir, mut up_to_date) = (None, None, None);
    for line in stdout.lines() {
        if line.starts_with("cargo::") {
            println!("{line}");
        } else if let Some(name) = line.strip_prefix("vorpa::program-name=") {
            program_name = Some(name.to_owned());
        } else if let Some(dir) = line.strip_prefix("vorpa::output-dir=") {
            output_dir = Some(PathBuf::from(dir));
        } else if let Some(flag) = line.strip_prefix("vorpa::up-to-date=") {
            up_to_date = Some(flag == "true");
        }
    }
    match (program_name, output_dir, up_to_date) {
        (Some(program_name), Some(output_dir), Some(up_to_date)) => Ok(LeanBuild {
            main_file: output_dir.join(format!("{program_name}.rs")),
            program_name,
            output_dir,
            up_to_date,
        }),
        _ => Err(Error {
            message: format!("vorpa did not report its build; it printed:\n{stdout}"),
        }),
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn limits_of_zero_are_raised_to_one() {
        let builder = Builder::new("p").worker_timeout(0).worker_cpu_limit(0);
        assert_eq!(builder.worker_timeout, Some(1));
        assert_eq!(builder.worker_cpu_limit, Some(1));
        assert_eq!(
            Builder::new("p").worker_timeout(30).worker_timeout,
            Some(30)
        );
    }

    #[test]
    fn the_report_names_the_main_file() {
        let build = read_report(
            "cargo::rerun-if-changed=/p/A.lean\nvorpa::program-name=demo\n\
             vorpa::output-dir=/out/vorpa/demo\nvorpa::up-to-date=true\n",
        )
        .unwrap();
        assert_eq!(build.main_file, PathBuf::from("/out/vorpa/demo/demo.rs"));
        assert!(build.up_to_date);
    }

    #[cfg(unix)]
    #[test]
    fn a_failing_program_is_named_with_what_it_printed() {
        use std::os::unix::process::ExitStatusExt;
        let output = |stderr: &str, stdout: &str| Output {
            status: std::process::ExitStatus::from_raw(3 << 8),
            stdout: stdout.as_bytes().to_vec(),
            stderr: stderr.as_bytes().to_vec(),
        };
        let program = PathBuf::from("/opt/wrapper");
        let cases = [
            (output("error[VRP0107]: x\n", ""), "error[VRP0107]: x"),
            (
                output("no such flag\n", ""),
                "/opt/wrapper failed (exit status: 3); its standard error:\nno such flag",
            ),
            (
                output("", "usage\n"),
                "/opt/wrapper failed (exit status: 3); its standard output:\nusage",
            ),
            (
                output("", ""),
                "/opt/wrapper failed (exit status: 3) and printed nothing",
            ),
        ];
        for (output, expected) in cases {
            assert_eq!(failure_text(&program, &output), expected);
        }
    }

    #[test]
    fn the_executable_is_found_as_a_shell_in_the_crate_would_find_it() {
        let root = std::env::temp_dir().join(format!("vorpa-build-locate-{}", std::process::id()));
        let (crate_dir, bin) = (root.join("crate"), root.join("bin"));
        std::fs::create_dir_all(crate_dir.join("tools")).unwrap();
        std::fs::create_dir_all(&bin).unwrap();
        std::fs::write(crate_dir.join("tools/vorpa"), "").unwrap();
        std::fs::write(bin.join("vorpa"), "").unwrap();
        let search = env::join_paths([root.join("empty"), bin.clone()]).unwrap();
        let locate =
            |named: &str| locate_executable(Path::new(named), Some(crate_dir.as_os_str()), &search);
        assert_eq!(locate("tools/vorpa"), Ok(crate_dir.join("tools/vorpa")));
        assert_eq!(locate("./tools/vorpa"), Ok(crate_dir.join("./tools/vorpa")));
        assert_eq!(locate("vorpa"), Ok(bin.join("vorpa")));
        let absolute = bin.join("vorpa");
        assert_eq!(locate(absolute.to_str().unwrap()), Ok(absolute));
        assert_eq!(
            locate("tools/missing"),
            Err(format!(
                "looked for {} (relative to the crate's directory)",
                crate_dir.join("tools/missing").display()
            ))
        );
        assert_eq!(
            locate("missing"),
            Err(format!(
                "not in any directory of the PATH ({}, {})",
                root.join("empty").display(),
                bin.display()
            ))
        );
        assert_eq!(
            locate_executable(Path::new("tools/vorpa"), None, &search),
            Err("a relative path is taken from CARGO_MANIFEST_DIR, which is not set".to_owned())
        );
        std::fs::remove_dir_all(&root).unwrap();
    }

    #[test]
    fn a_report_without_its_lines_is_an_error() {
        let error = read_report("something else\n").unwrap_err();
        assert!(error
            .to_string()
            .starts_with("vorpa did not report its build"));
    }
}
