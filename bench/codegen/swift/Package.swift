// swift-tools-version:5.9
// The Swift binding's benchmark (Sources/SwiftBench) on the conformance program's package.
// bench/codegen/swift/run places it beside the generated package (../project/gen/swift) and
// the local distribution (../dist), and builds it for release.
import PackageDescription

let package = Package(
    name: "SwiftBench",
    platforms: [.macOS(.v12), .iOS(.v15)],
    dependencies: [
        .package(path: "../project/gen/swift"),
        .package(path: "../dist/vorpa-swift"),
    ],
    targets: [
        // The declaration of the compiled Lean function that the baseline calls directly.
        .target(name: "CompiledAdd", dependencies: [.product(name: "Conformance", package: "swift")]),
        .executableTarget(
            name: "SwiftBench",
            dependencies: [
                "CompiledAdd",
                .product(name: "Conformance", package: "swift"),
                .product(name: "ConformanceProgram", package: "swift"),
                .product(name: "VorpaKit", package: "vorpa-swift"),
            ]
        ),
    ]
)
