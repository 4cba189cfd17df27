/// Function values: a Swift function passed to Lean becomes a callback that the program calls
/// through the host's entry points; a Lean closure returned to Swift becomes a Swift function
/// that calls it through its handle. Lean functions take 1 to 15 parameters, one overload of
/// `Vorpa.function` each.
extension Vorpa {
    /// The descriptor of the function type `shape`: `host` makes a callback's body from a Swift
    /// function, `lean` a Swift function from the call of a Lean closure.
    static func functionType<F, R>(
        _ shape: F.Type,
        _ params: [[UInt8]],
        _ result: VorpaType<R>,
        host: @escaping (F) -> (inout VorpaReader) throws -> R,
        lean: @escaping (VorpaLeanClosure<R>) -> F
    ) -> VorpaType<F> {
        var w = VorpaWriter(taken: false, program: nil)
        w.u8(25)
        w.u32(UInt32(params.count))
        for param in params {
            w.raw(param)
        }
        w.raw(result.expr)
        let expr = w.bytes
        return VorpaType<F>(
            expr: expr,
            encode: { w, f in
                let body = host(f)
                let callback = VorpaHost.register(function: f, program: w.program, failure: hostFailure) {
                    r, out in
                    let value = try body(&r)
                    try r.finish()
                    try result.encode(&out, value)
                }
                // A borrowing message gives up its reference after the call; the program keeps
                // one of its own for as long as it holds the function.
                if !w.taken {
                    w.lent.append(callback)
                }
                w.u8(1)
                w.u64(callback)
            },
            decode: { r in
                let kind = try r.u8()
                switch kind {
                case 0:
                    let handle = try r.u64()
                    return lean(VorpaLeanClosure(handle: handle, type: expr, result: result, program: r.program))
                case 1:
                    let callback = try r.u64()
                    guard let f = VorpaHost.function(callback) as? F else {
                        throw VorpaMalformed("\(callback) is not a live callback of VorpaKit")
                    }
                    return f
                default:
                    throw VorpaMalformed("invalid function kind \(kind)")
                }
            })
    }

    public static func function<A, R>(
        _ a: VorpaType<A>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A) throws -> R> {
        typealias Shape = (A) throws -> R
        return functionType(
            Shape.self, [a.expr], result,
            host: { call in { r in try call(a.decode(&r)) } },
            lean: { closure in { x0 in try closure.call { w in try a.encode(&w, x0) } } })
    }

    public static func function<A, B, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B) throws -> R> {
        typealias Shape = (A, B) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r)) } },
            lean: { closure in { x0, x1 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1) } } })
    }

    public static func function<A, B, C, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C) throws -> R> {
        typealias Shape = (A, B, C) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r)) } },
            lean: { closure in { x0, x1, x2 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2) } } })
    }

    public static func function<A, B, C, D, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D) throws -> R> {
        typealias Shape = (A, B, C, D) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3) } } })
    }

    public static func function<A, B, C, D, E, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E) throws -> R> {
        typealias Shape = (A, B, C, D, E) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4) } } })
    }

    public static func function<A, B, C, D, E, F, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F) throws -> R> {
        typealias Shape = (A, B, C, D, E, F) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5) } } })
    }

    public static func function<A, B, C, D, E, F, G, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6) } } })
    }

    public static func function<A, B, C, D, E, F, G, H, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>, _ h: VorpaType<H>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G, H) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G, H) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr, h.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r), h.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6, x7 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6); try h.encode(&w, x7) } } })
    }

    public static func function<A, B, C, D, E, F, G, H, I, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>, _ h: VorpaType<H>, _ i: VorpaType<I>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G, H, I) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G, H, I) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr, h.expr, i.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r), h.decode(&r), i.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6, x7, x8 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6); try h.encode(&w, x7); try i.encode(&w, x8) } } })
    }

    public static func function<A, B, C, D, E, F, G, H, I, J, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>, _ h: VorpaType<H>, _ i: VorpaType<I>, _ j: VorpaType<J>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G, H, I, J) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G, H, I, J) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr, h.expr, i.expr, j.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r), h.decode(&r), i.decode(&r), j.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6, x7, x8, x9 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6); try h.encode(&w, x7); try i.encode(&w, x8); try j.encode(&w, x9) } } })
    }

    public static func function<A, B, C, D, E, F, G, H, I, J, K, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>, _ h: VorpaType<H>, _ i: VorpaType<I>, _ j: VorpaType<J>, _ k: VorpaType<K>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G, H, I, J, K) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G, H, I, J, K) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr, h.expr, i.expr, j.expr, k.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r), h.decode(&r), i.decode(&r), j.decode(&r), k.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6); try h.encode(&w, x7); try i.encode(&w, x8); try j.encode(&w, x9); try k.encode(&w, x10) } } })
    }

    public static func function<A, B, C, D, E, F, G, H, I, J, K, L, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>, _ h: VorpaType<H>, _ i: VorpaType<I>, _ j: VorpaType<J>, _ k: VorpaType<K>, _ l: VorpaType<L>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G, H, I, J, K, L) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G, H, I, J, K, L) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr, h.expr, i.expr, j.expr, k.expr, l.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r), h.decode(&r), i.decode(&r), j.decode(&r), k.decode(&r), l.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6); try h.encode(&w, x7); try i.encode(&w, x8); try j.encode(&w, x9); try k.encode(&w, x10); try l.encode(&w, x11) } } })
    }

    public static func function<A, B, C, D, E, F, G, H, I, J, K, L, M, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>, _ h: VorpaType<H>, _ i: VorpaType<I>, _ j: VorpaType<J>, _ k: VorpaType<K>, _ l: VorpaType<L>, _ m: VorpaType<M>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G, H, I, J, K, L, M) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G, H, I, J, K, L, M) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr, h.expr, i.expr, j.expr, k.expr, l.expr, m.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r), h.decode(&r), i.decode(&r), j.decode(&r), k.decode(&r), l.decode(&r), m.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6); try h.encode(&w, x7); try i.encode(&w, x8); try j.encode(&w, x9); try k.encode(&w, x10); try l.encode(&w, x11); try m.encode(&w, x12) } } })
    }

    public static func function<A, B, C, D, E, F, G, H, I, J, K, L, M, N, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>, _ h: VorpaType<H>, _ i: VorpaType<I>, _ j: VorpaType<J>, _ k: VorpaType<K>, _ l: VorpaType<L>, _ m: VorpaType<M>, _ n: VorpaType<N>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G, H, I, J, K, L, M, N) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G, H, I, J, K, L, M, N) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr, h.expr, i.expr, j.expr, k.expr, l.expr, m.expr, n.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r), h.decode(&r), i.decode(&r), j.decode(&r), k.decode(&r), l.decode(&r), m.decode(&r), n.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, x13 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6); try h.encode(&w, x7); try i.encode(&w, x8); try j.encode(&w, x9); try k.encode(&w, x10); try l.encode(&w, x11); try m.encode(&w, x12); try n.encode(&w, x13) } } })
    }

    public static func function<A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, R>(
        _ a: VorpaType<A>, _ b: VorpaType<B>, _ c: VorpaType<C>, _ d: VorpaType<D>, _ e: VorpaType<E>, _ f: VorpaType<F>, _ g: VorpaType<G>, _ h: VorpaType<H>, _ i: VorpaType<I>, _ j: VorpaType<J>, _ k: VorpaType<K>, _ l: VorpaType<L>, _ m: VorpaType<M>, _ n: VorpaType<N>, _ o: VorpaType<O>,
        returns result: VorpaType<R>
    ) -> VorpaType<(A, B, C, D, E, F, G, H, I, J, K, L, M, N, O) throws -> R> {
        typealias Shape = (A, B, C, D, E, F, G, H, I, J, K, L, M, N, O) throws -> R
        return functionType(
            Shape.self, [a.expr, b.expr, c.expr, d.expr, e.expr, f.expr, g.expr, h.expr, i.expr, j.expr, k.expr, l.expr, m.expr, n.expr, o.expr], result,
            host: { call in { r in try call(a.decode(&r), b.decode(&r), c.decode(&r), d.decode(&r), e.decode(&r), f.decode(&r), g.decode(&r), h.decode(&r), i.decode(&r), j.decode(&r), k.decode(&r), l.decode(&r), m.decode(&r), n.decode(&r), o.decode(&r)) } },
            lean: { closure in { x0, x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, x13, x14 in try closure.call { w in try a.encode(&w, x0); try b.encode(&w, x1); try c.encode(&w, x2); try d.encode(&w, x3); try e.encode(&w, x4); try f.encode(&w, x5); try g.encode(&w, x6); try h.encode(&w, x7); try i.encode(&w, x8); try j.encode(&w, x9); try k.encode(&w, x10); try l.encode(&w, x11); try m.encode(&w, x12); try n.encode(&w, x13); try o.encode(&w, x14) } } })
    }
}
