# The package's types, for type checkers (the package is marked by py.typed).
import enum
import os
from typing import Any, Callable, Optional, Protocol, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
__all__: list[str]

class Progress:
    @property
    def level(self) -> int: ...
    @property
    def explored_percent(self) -> float: ...
    @property
    def criterion(self) -> float: ...
    @property
    def support_failures(self) -> float: ...
    @property
    def seconds_left(self) -> float: ...

class Status(enum.IntEnum):
    SOLVED = 0
    STOPPED = 1
    EMPTY_SET = 2
    FATAL_STOP = 3
    INVALID = 4

SOLVED: Status
STOPPED: Status
EMPTY_SET: Status
FATAL_STOP: Status
INVALID: Status

class OptimizeResult(dict[str, Any]):
    x: npt.NDArray[np.float32]
    fun: float
    success: bool
    status: Status
    message: str
    nfev: int
    recursions: int
    depth: int
    support_failures: int
    warnings: list[str]
    stopped: bool
    empty_set: bool
    convexity: Optional["OptimizeResult"]
    off_balance: bool
    balance_residual: float
    bound_index: Optional[int]
    violated_bound: Optional[float]
    bound_excess: Optional[float]
    outside_bounds: float
    evaluation_limit_reached: bool
    bounded: Optional["OptimizeResult"]
    resumed: bool
    candidates_before: int
    notes: list[str]  # solve_file: the lines the program writes on standard error
    def __getattr__(self, name: str) -> Any: ...

class _BoundsLike(Protocol):
    @property
    def lb(self) -> Any: ...
    @property
    def ub(self) -> Any: ...

class _LinearConstraintLike(Protocol):
    @property
    def A(self) -> Any: ...
    @property
    def lb(self) -> Any: ...
    @property
    def ub(self) -> Any: ...

_Numbers = Union[Sequence[float], npt.ArrayLike]
_Bounds = Union[Sequence[Tuple[float, float]], _BoundsLike]
_Constraints = Union[_LinearConstraintLike, Sequence[_LinearConstraintLike]]
_Terms = Union[Callable[..., Any], Sequence[Callable[..., float]]]
_PathLike = Union[str, os.PathLike[str]]

def maximize(
    fun: Optional[Callable[..., Any]],
    xmin: Optional[_Numbers] = ...,
    xmax: Optional[_Numbers] = ...,
    k: Optional[_Numbers] = ...,
    a: Optional[float] = ...,
    *,
    bounds: Optional[_Bounds] = ...,
    constraints: Optional[_Constraints] = ...,
    args: Tuple[Any, ...] = ...,
    delta1: float = ...,
    delta_func: float = ...,
    delta2: float = ...,
    exact: bool = ...,
    threads: Optional[int] = ...,
    time_limit: Optional[float] = ...,
    max_evaluations: Optional[int] = ...,
    callback: Optional[Callable[[OptimizeResult], Any]] = ...,
    progress: Optional[Callable[[Progress], Any]] = ...,
    vectorized: bool = ...,
    check_objective: Optional[bool] = ...,
    terms: Optional[_Terms] = ...,
    plain_enumeration: bool = ...,
    checkpoint: Optional[_PathLike] = ...,
    checkpoint_objective: str = ...,
) -> OptimizeResult: ...

def minimize(
    fun: Callable[..., Any],
    xmin: Optional[_Numbers] = ...,
    xmax: Optional[_Numbers] = ...,
    k: Optional[_Numbers] = ...,
    a: Optional[float] = ...,
    *,
    bounds: Optional[_Bounds] = ...,
    constraints: Optional[_Constraints] = ...,
    args: Tuple[Any, ...] = ...,
    delta1: float = ...,
    delta_func: float = ...,
    delta2: float = ...,
    exact: bool = ...,
    threads: Optional[int] = ...,
    time_limit: Optional[float] = ...,
    max_evaluations: Optional[int] = ...,
    callback: Optional[Callable[[OptimizeResult], Any]] = ...,
    progress: Optional[Callable[[Progress], Any]] = ...,
    vectorized: bool = ...,
    check_objective: Optional[bool] = ...,
    terms: Optional[_Terms] = ...,
    plain_enumeration: bool = ...,
    checkpoint: Optional[_PathLike] = ...,
    checkpoint_objective: str = ...,
) -> OptimizeResult: ...

class Problem:
    xmin: npt.NDArray[np.float32]
    xmax: npt.NDArray[np.float32]
    k: npt.NDArray[np.float32]
    a: float
    delta1: float
    delta_func: float
    delta2: float
    def __init__(self, xmin: _Numbers, xmax: _Numbers, k: _Numbers, a: float, delta1: float = ...,
                 delta_func: float = ..., delta2: float = ...) -> None: ...
    def maximize(self, fun: Optional[Callable[..., Any]] = ..., **options: Any) -> OptimizeResult: ...
    def minimize(self, fun: Callable[..., Any], **options: Any) -> OptimizeResult: ...

def read_problem(path: _PathLike, *, lf_lines: bool = ...) -> Problem: ...
def solve_file(path: _PathLike, result_path: _PathLike, *, exact: bool = ..., threads: Optional[int] = ...,
               time_limit: Optional[float] = ..., lf_lines: bool = ...) -> OptimizeResult: ...
