//! An IO action that Lean gives as a value (here inside an `Option`) is a handle of its Lean type,
//! not the outcome of running it: read as a `Result`, Lean's closure was taken apart as a
//! constructor it is not.

use deep_host::*;
use vorpa::Nat;

#[test]
fn an_action_held_as_a_value_runs_where_lean_runs_it() {
    let action = later(Nat::from(5u32)).expect("later gives some action");
    assert_eq!(run_action(action.clone()).expect("the action runs"), Nat::from(5u32));
    assert_eq!(run_action(action).expect("the action runs again"), Nat::from(5u32));
}
