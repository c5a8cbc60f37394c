"""Token metadata of the two token kinds that a wallet lists apart.

`Wallet.get_cerc20_tokens()` lists the tokens whose metadata object is a `StateCERC20` (a lending
market's interest-bearing token), `Wallet.get_scaled_tokens()` those whose metadata object is a
`StateScaledBalanceToken` (a token whose balances are kept scaled by an index). Both are
`corvane.TokenMetadata` that also name the token they stand for, `underlying`, and both come back
from the engine as themselves: a wallet handed to the engine keeps each metadata object's `dumps()`,
their pickle, which the wallet's metadata reader admits.
"""
import pickle

from corvane import TokenMetadata

__all__ = ["StateCERC20", "StateScaledBalanceToken"]


class _StateToken(TokenMetadata):
    """Token metadata (name, symbol, decimals) and the symbol of the token this one stands for."""

    __slots__ = ("_underlying",)

    def __new__(cls, name, symbol, decimals, underlying):
        if not isinstance(underlying, str):
            raise TypeError(f"argument 'underlying': '{type(underlying).__qualname__}' object cannot be cast as 'str'")
        token = super().__new__(cls, name=name, symbol=symbol, decimals=decimals)
        token._underlying = underlying
        return token

    @property
    def underlying(self):
        """Symbol of the token this one stands for."""
        return self._underlying

    def __reduce__(self):
        return (type(self), (self.name, self.symbol, self.decimals, self._underlying))

    def dumps(self):
        """The pickle of this object: what a wallet handed to the engine keeps of it."""
        return pickle.dumps(self)

    def __repr__(self):
        return (f"{type(self).__name__}(name={self.name}, symbol={self.symbol}, decimals={self.decimals}, "
                f"underlying={self._underlying})")

    __str__ = __repr__


class StateCERC20(_StateToken):
    """A lending market's interest-bearing token; `Wallet.get_cerc20_tokens()` lists it."""

    __slots__ = ()


class StateScaledBalanceToken(_StateToken):
    """A token whose balances are kept scaled by an index; `Wallet.get_scaled_tokens()` lists it."""

    __slots__ = ()
