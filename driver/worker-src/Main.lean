import VorpaWorker.Driver

/-- `vorpa-worker REQUEST_FRAME RESPONSE_FRAME`: answers the request frame with a response
frame. -/
def main (args : List String) : IO UInt32 := do
  match args with
  | [request, response] => VorpaWorker.Driver.main request response
  | _ =>
    IO.eprintln "usage: vorpa-worker REQUEST_FRAME RESPONSE_FRAME"
    return 2
