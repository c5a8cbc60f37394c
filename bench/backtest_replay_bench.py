"""An engine run replaying 10^5 recorded pool calls from a warm cache, through the installed module.

    PYTHONPATH=build/python .venv/bin/python bench/backtest_replay_bench.py [CALLS] [BLOCKS] [FOLDER]

A `Write` run of a back-test of the USDC/WETH pool of tests/fixtures/backtest (its synthetic
positions and slot0) over BLOCKS blocks (default 1,000,000: twenty chunks of 50,000 blocks) records
CALLS swaps (default 100,000, spread evenly, alternating direction) through the loopback stand-ins;
then the same back-test is run three times under `Read` from that cache, each in a fresh
interpreter, and the run alone (build excluded) is timed. Reports calls replayed per second of run,
and the run's time against a run of the same blocks without any call (the difference is the replay:
reading and converting the chunks on the runtime, waiting for them, executing the swaps). The
calls after the last observation block are replayed but not observed. FOLDER keeps the recordings.
"""

import json
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "backtest"))

import loopback  # noqa: E402
import synthetic  # noqa: E402

SELECTORS = [bytes.fromhex(s) for s in ("a34123a7", "4f1eb3d8", "3c8a7d8d", "128acb08")]
CHUNK = 50_000

CONFIG = """
version: 1.0.0
common: {{block_number_start: {start}, block_number_end: {stop}, numeraire: USDC, block_step_metrics: 10000}}
backtest_environment:
  protocols_to_replay:
    uniswap_v3:
      pools: [{{pool_name: univ3_usdc_weth_500, address: "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"}}]
spot:
  spot_list: [{{name: WETH/USDC, custom: {{timestamps: [0, 2000000000], path: [2000, 2000]}}}}]
"""

RUN = r"""
import json, sys, time, corvane
sim = corvane.SimulatorConfig.from_yaml(open(sys.argv[1]).read()).build()
began = time.perf_counter()
steps = list(sim)
seconds = time.perf_counter() - began
volume = steps[-1].observables["univ3_usdc_weth_500.total_volume:{token=\"USDC\"}"]
print(json.dumps({"seconds": seconds, "steps": len(steps), "usdc_volume": str(volume)}))
"""


def traces_request(start, stop):
    """The GetTraces request of a chunk, as the client encodes it."""
    return (loopback.field_bytes(1, synthetic.POOL) + loopback.field_varint(2, start)
            + loopback.field_varint(3, stop) + b"".join(loopback.field_bytes(4, s) for s in SELECTORS))


def record(folder, calls, blocks):
    start, stop = synthetic.START, synthetic.START + blocks - 1
    folder.mkdir()
    config = folder / "backtest.yaml"
    config.write_text(CONFIG.format(start=start, stop=stop))
    data = synthetic.Data()
    server, node = loopback.MarketDataServer(), loopback.JsonRpcNode()
    try:
        server.script(loopback.BLOCKS_BY_NUMBER, [loopback.block(n, synthetic.timestamp(n))
                                                  for n in (start - 1, start, stop)])
        server.script(loopback.POOL_POSITIONS, [b"".join(loopback.position(lo, hi, amount)
                                                         for lo, hi, amount in data.positions)])
        node.script(loopback.node_script(data.sqrt_price_x96, synthetic.TICK, synthetic.timestamp(start - 1)))
        router = synthetic.ROUTERS[0]
        step = max(1, blocks // max(1, calls))
        for begin in range(start, stop + 1, CHUNK):
            end = min(begin + CHUNK, stop + 1)
            messages = []
            for number in range(begin, end, step):
                n = (number - start) // step
                if n >= calls:
                    break
                zero_for_one = n % 2 == 0
                amount, limit = ((1000 * 10**6, loopback.MIN_SQRT_RATIO + 1) if zero_for_one
                                 else (5 * 10**17, loopback.MAX_SQRT_RATIO - 1))
                messages.append(loopback.trace(number, 1, router, synthetic.POOL,
                                               loopback.swap(router, zero_for_one, amount, limit)))
            server.control("Script", {"path": loopback.TRACES, "request": traces_request(begin, end - 1).hex(),
                                      "messages": [m.hex() for m in messages]})
        source = loopback.data_source(folder / "source.toml", server.url, node.url)
        cache = folder / "cache"
        cache.mkdir()
        done = synthetic.run_module(RUN, [str(config)], KESTRIX_CONFIG=source, KESTRIX_CACHE_DIR=cache,
                                    KESTRIX_CACHE_ACTION="Write")
        if done.returncode != 0:
            sys.exit(done.stderr)
    finally:
        server.stop()
        node.stop()
    return config, cache, source


def timed(config, cache, source):
    runs = []
    for _ in range(3):
        done = synthetic.run_module(RUN, [str(config)], KESTRIX_CONFIG=source, KESTRIX_CACHE_DIR=cache,
                                    KESTRIX_CACHE_ACTION="Read")
        if done.returncode != 0:
            sys.exit(done.stderr)
        runs.append(json.loads(done.stdout))
    return min(r["seconds"] for r in runs), runs[0]["steps"], runs[0]["usdc_volume"]


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    blocks = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    with tempfile.TemporaryDirectory() as folder:
        if len(sys.argv) > 3:
            folder = sys.argv[3]
        replayed = timed(*record(pathlib.Path(folder) / "replay", calls, blocks))
        empty = timed(*record(pathlib.Path(folder) / "empty", 0, blocks))
    seconds, steps, volume = replayed
    print(f"{calls} calls over {blocks} blocks, {steps} observations: run {seconds:.3f} s, "
          f"{calls / seconds:,.0f} calls/s (USDC volume {volume}); the same blocks without calls {empty[0]:.3f} s")


if __name__ == "__main__":
    main()
